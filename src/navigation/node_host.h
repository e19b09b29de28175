// A plain widget that shows one node's view where GTK lays widgets out (a
// list row, a tab page, a bar): GTK's measure asks the node view for its
// size at the offered width, and the view gets the whole allocation. A
// new node of the same id and type updates the view in place; any other
// node replaces it. The host keeps the screen's render context of the tree
// it belongs to. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "node_model.h"
#include "node_widget.h"

namespace ferro {

// A new host (floating reference) showing 'node' (may be null: nothing).
GtkWidget *nodeHostNew(const NodePtr &node, std::shared_ptr<RenderContext> context, uint32_t depth = 2);
// Shows 'node' now; the stats count what changed.
void nodeHostShow(GtkWidget *host, const NodePtr &node, MountStats *stats = nullptr);
// The view shown, or null.
NodeView *nodeHostView(GtkWidget *host);

} // namespace ferro
