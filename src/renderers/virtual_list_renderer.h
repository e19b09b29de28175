// "virtual_list": a GtkListView over 'count' rows made on demand; rows of
// the published window are node widgets, the others grey placeholders of
// the estimated height. Which rows are on screen comes from their bounds
// in the viewport after each frame, and feeds the window tracker.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeVirtualListContent(const FerroUINode &node);

// For tests and benchmarks: the list's parts, found from its content widget.
struct VirtualListProbe {
    GtkWidget *scrolled = nullptr; // the GtkScrolledWindow
    GtkWidget *list = nullptr;     // the GtkListView
    int64_t drawnRows = 0;         // rows in the model (count, capped)
    int64_t rowWidgetsMade = 0;    // node widgets made for rows so far
    int64_t requestsSent = 0;
};
VirtualListProbe virtualListProbe(GtkWidget *contentWidget);
// The node view drawn in the cell of a row index now; null for a row not
// bound or drawn as a placeholder.
class NodeView;
NodeView *virtualListRow(GtkWidget *contentWidget, int64_t index);

} // namespace ferro
