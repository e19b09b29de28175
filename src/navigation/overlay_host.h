// The floating overlay: the children of the root's first
// "floating_overlay" child laid over the whole screen in one centred
// column, pinned to the bottom (or, with "alignment" "top", the top) at
// the clearance OverlayPlacement gives. Only the column takes input; the
// rest of the screen below it stays reachable. Main thread.
#pragma once

#include <gtk/gtk.h>

#include "node_model.h"

namespace ferro {

// The root host function, reusing the host while 'content' stays the same.
GtkWidget *wrapInOverlayHost(const NodePtr &root, GtkWidget *content);

// For tests: the column (null without an overlay node).
GtkWidget *overlayHostColumn(GtkWidget *host);

} // namespace ferro
