/*
 * Gives a GTK window's X11 surface id as decimal text.
 */
#include "x_pointer.h"

#include <gdk/x11/gdkx.h>

namespace ferro::test {

std::string xidOf(GtkWidget *window)
{
    // An unrealized window has no surface yet, so null gives empty.
    GdkSurface *surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface && GDK_IS_X11_SURFACE(surface) ? std::to_string(gdk_x11_surface_get_xid(surface)) : std::string();
}

} // namespace ferro::test
