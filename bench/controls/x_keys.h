// XTest key presses for the controls benchmark, apart from the rest:
// Xlib's macros clash with C++ names.
#pragma once

#include <gtk/gtk.h>

namespace ferro::bench {

// Gives the window the input focus (there is no window manager) and loads
// XTest; false off X11 or without libXtst.
bool xKeysReady(GtkWidget *window);
// Presses and releases the key of the letter 'a', flushed to the server.
void xTapA();

} // namespace ferro::bench
