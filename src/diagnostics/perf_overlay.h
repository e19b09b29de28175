// The frame tracker's read-out over the whole window, top trailing corner:
// "60 fps" in a traffic-light colour and "p99 16.7ms · jank 3" beneath, on
// a dark pill 50 px from the top and 8 px from the trailing edge. It shows
// exactly while the tracker is enabled and never takes input.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "frame_tracker.h"

namespace ferro {

// "#34c759" (55 fps and up), "#ffcc00" (30 and up), else "#ff3b30".
const char *perfFpsColor(double fps);
// The two lines of the read-out.
std::pair<std::string, std::string> perfOverlayLines(const FrameFigures &figures);

// The read-out bound to 'tracker' (unbound when the widget goes).
GtkWidget *createPerfOverlay(FrameTracker &tracker = FrameTracker::shared());

// Lays the read-out over a window made by createAppWindow (whose child is
// an overlay) above everything in it, and puts the shared frame tracker on
// the window's frame clock.
void installPerfOverlay(GtkWindow *window);

} // namespace ferro
