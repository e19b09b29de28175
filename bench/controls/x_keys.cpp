/*
 * Sends synthetic presses of one key to a GTK window on X11. xKeysReady() looks up the X functions
 * by name at run time, stores the display, the keycode and two function pointers in file-level
 * state, and focuses the window. xTapA() relies on that state, so call it only after xKeysReady()
 * has returned true.
 */
#include "x_keys.h"

#include <dlfcn.h>
#include <gdk/x11/gdkx.h>

namespace ferro::bench {

namespace {

// XTest without its development headers, and the three Xlib calls, from
// the libraries GDK already loaded.
using FakeKey = int (*)(Display *, unsigned int, int, unsigned long);
using KeysymToKeycode = KeyCode (*)(Display *, KeySym);
using SetInputFocus = int (*)(Display *, Window, int, Time);
using Flush = int (*)(Display *);
FakeKey g_fakeKey = nullptr;
Flush g_flush = nullptr;
Display *g_display = nullptr;
unsigned int g_keycode = 0;

} // namespace

bool xKeysReady(GtkWidget *window)
{
    GdkDisplay *display = gtk_widget_get_display(window);
    if (!GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    g_display = gdk_x11_display_get_xdisplay(display);
    void *xtst = dlopen("libXtst.so.6", RTLD_NOW);
    g_fakeKey = xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
    auto toKeycode = reinterpret_cast<KeysymToKeycode>(dlsym(RTLD_DEFAULT, "XKeysymToKeycode"));
    auto setFocus = reinterpret_cast<SetInputFocus>(dlsym(RTLD_DEFAULT, "XSetInputFocus"));
    g_flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "XFlush"));
    if (!g_fakeKey || !toKeycode || !setFocus || !g_flush) {
        return false;
    }
    // Keycodes depend on the keyboard mapping, so the code is asked of this display.
    g_keycode = toKeycode(g_display, XK_a);
    // The window must already be viewable, or X answers the focus request with an error.
    setFocus(g_display, gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))), RevertToParent,
             CurrentTime);
    // Xlib buffers requests; without a flush this one could wait on the client side.
    g_flush(g_display);
    return true;
}

void xTapA()
{
    g_fakeKey(g_display, g_keycode, True, 0);
    g_fakeKey(g_display, g_keycode, False, 0);
    g_flush(g_display);
}

} // namespace ferro::bench
