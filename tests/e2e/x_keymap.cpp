/*
 * Looks Xlib's functions up by name at run time and uses them to make sure a keysym sits on some
 * keycode of the window's X display. The keyboard map is read once: a keysym already in it ends
 * the work, otherwise the first empty keycode above 8 takes it, and the change is synced before
 * success is reported.
 */
#include "x_keymap.h"

#include <dlfcn.h>
#include <gdk/x11/gdkx.h>

namespace ferro::test {

namespace {

// Xlib's calls from the library GDK already loaded.
template <typename F>
F xlib(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

bool mapKeysymForTyping(GtkWidget *window, const char *name)
{
    GdkDisplay *display = gtk_widget_get_display(window);
    if (!GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    Display *d = gdk_x11_display_get_xdisplay(display);
    auto toKeysym = xlib<KeySym (*)(const char *)>("XStringToKeysym");
    auto keycodes = xlib<int (*)(Display *, int *, int *)>("XDisplayKeycodes");
    auto getMapping = xlib<KeySym *(*)(Display *, KeyCode, int, int *)>("XGetKeyboardMapping");
    auto changeMapping = xlib<int (*)(Display *, int, int, KeySym *, int)>("XChangeKeyboardMapping");
    auto freeX = xlib<int (*)(void *)>("XFree");
    auto sync = xlib<int (*)(Display *, Bool)>("XSync");
    if (!toKeysym || !keycodes || !getMapping || !changeMapping || !freeX || !sync) {
        return false;
    }
    const KeySym sym = toKeysym(name);
    int min = 0, max = 0;
    keycodes(d, &min, &max);
    int per = 0;
    KeySym *map = getMapping(d, KeyCode(min), max - min + 1, &per);
    if (!map) {
        return false;
    }
    int spare = -1;
    for (int k = 0; k <= max - min; ++k) {
        bool empty = true;
        for (int c = 0; c < per; ++c) {
            const KeySym s = map[k * per + c];
            if (s == sym) {
                freeX(map);
                return true;
            }
            empty = empty && s == NoSymbol;
        }
        // k counts from min: with min 8, row k = 2 is keycode 10.
        if (empty && spare < 0 && k + min > 8) {
            spare = k + min;
        }
    }
    freeX(map);
    if (spare < 0 || per < 1) {
        return false;
    }
    // A keycode gets at most eight keysyms here, however many the map has per key. The first two
    // columns hold the same keysym, so Shift does not change it.
    KeySym row[8] = {sym, sym, NoSymbol, NoSymbol, NoSymbol, NoSymbol, NoSymbol, NoSymbol};
    changeMapping(d, spare, per < 8 ? per : 8, row, 1);
    sync(d, False);
    return true;
}

} // namespace ferro::test
