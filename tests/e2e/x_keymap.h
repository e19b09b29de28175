// A letter of its own for XTest typing, apart from the rest: Xlib's macros
// clash with C++ names.
#pragma once

#include <gtk/gtk.h>

namespace ferro::test {

// Gives the keysym named 'name' ("odiaeresis") a spare keycode of the
// window's X display for good, so that xdotool types it without remapping
// a key for each press (GTK can see a press before such a remap and drop
// the letter). True when the keysym has a keycode now.
bool mapKeysymForTyping(GtkWidget *window, const char *name);

} // namespace ferro::test
