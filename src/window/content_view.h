// The root view of the app window: the platform-screen layer (the element
// tree's screens, drawn by the tree renderer), the
// shared web view's layer or the bare window background, cross-faded when
// the element UI turns on or off; the "Reloading…" pill at the top during a
// hot reload; the escape-hatch swipe on its window; and the report of a
// change of the desktop's light or dark appearance to PHP. Main thread.
#pragma once

#include <gtk/gtk.h>

namespace ferro {

inline constexpr const char *kAppearanceChangedEvent = "Ferro\\Mobile\\Events\\System\\AppearanceChanged";

class ContentView {
public:
    // A new root view bound to the shared UI bridge, boot state and window
    // background. The widget's names: "screens", "web" and "background"
    // for the layers ("platform-screens" the tree renderer's layer inside
    // "screens") (children of the GtkStack named "root-layers"), and
    // "reload-indicator" for the pill's revealer.
    static GtkWidget *create();

    // The layer a root view shows now ("screens", "web" or "background").
    static const char *visibleLayer(GtkWidget *contentView);
};

// Whether the platform screen on show came from a link of a web page in
// the web view (rather than the start or a hot reload of a native start).
// Such a screen's back at its root (Alt+Left, the mouse's back button)
// goes to PHP as a system-back event, which the PHP package answers by
// going back to the page. Main thread.
bool nativeScreenFromWebPage();

// Reports appearance changes (not the appearance at first show) through
// LaravelBridge.send; installed once per process, by the first root view.
void reportAppearanceChanges();

} // namespace ferro
