// The first native frame on the GL renderer pays for its shader programs and
// its glyph cache (under a software GL, tens of milliseconds). A window that
// will show a native screen draws a small scene of what node widgets draw
// (a colour, a rounded clip, a border, text) off screen with its own renderer
// while the splash shows, so the first screen's frame finds them made.
#pragma once

#include <gtk/gtk.h>

namespace ferro {

// Renders the warm-up scene with the window's renderer (it must be
// realized); returns false when it has none. Main thread.
bool warmRenderer(GtkWidget *window);

} // namespace ferro
