// The X side of the touch tests, apart from the rest: Xlib's macros (which
// GDK's X11 header brings) clash with C++ names.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace ferro::test {

// The X window id of a shown window, empty off X11.
std::string xidOf(GtkWidget *window);

} // namespace ferro::test
