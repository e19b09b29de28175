// The side drawer around the whole element UI: shown while the published
// root has a "ferro_drawer" child, whose children fill a panel that slides
// in from the leading side over the app (modal: a scrim dims the app) or
// that the app slides aside to uncover ("mode" "reveal"). It opens by a
// drag from the leading edge or by its menu button, and closes by a tap or
// click beside the panel or a drag toward the leading side; the decisions
// are DrawerRules'. Whether it is open is one process-wide value that
// survives new trees and new hosts; PHP is told nothing. Main thread.
#pragma once

#include <gtk/gtk.h>

#include "node_model.h"
#include "observable.h"

namespace ferro {

class DrawerHostState {
public:
    static DrawerHostState &shared();
    Observable<bool> isOpen{false};
    void open() { isOpen.set(true); }
    void close() { isOpen.set(false); }
    void toggle() { isOpen.set(!isOpen.get()); }

private:
    DrawerHostState() = default;
};

// The root host function: the drawer host that encloses 'content' for the
// root's first "ferro_drawer" child (or none), reused while the content
// widget stays the same.
GtkWidget *wrapInDrawerHost(const NodePtr &root, GtkWidget *content);

// For tests: the parts of a drawer host (null when absent).
struct DrawerHostProbe {
    GtkWidget *host = nullptr;
    GtkWidget *panel = nullptr;
    GtkWidget *scrim = nullptr;      // modal
    GtkWidget *tapCatcher = nullptr; // reveal
    GtkWidget *startZone = nullptr;
    GtkWidget *menuButton = nullptr;
    double width = 0;  // W
    double offset = 0; // as drawn
    bool reveal = false;
};
DrawerHostProbe drawerHostProbe(GtkWidget *host);
// The drawer host enclosing 'widget', or null.
GtkWidget *drawerHostOf(GtkWidget *widget);

} // namespace ferro
