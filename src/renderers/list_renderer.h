// "list": a GtkListView over our own model of lines (section headers, rows,
// footers), grouped in cards when it has sections (unless "plain"). Rows
// are node widgets inside a swipe wrapper (swipe_row.h), both kept in a
// cache by node id so a row keeps its state when its cell is bound again.
// One row is open at a time; a tap elsewhere or Escape closes it, and the
// Menu key opens the focused row's actions as a popover. Pull to refresh (one
// second), and end reached when one of the last three rows comes into view
// (from the rows' bounds after each frame). With "horizontal" the children
// are a sideways strip without any of that.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeListContent(const FerroUINode &node);

// How long the refresh indicator shows.
inline constexpr unsigned kListRefreshShowMs = 1000;

class NodeView;

// For tests and benchmarks: the list's parts, found from its content widget.
struct ListProbe {
    GtkWidget *scrolled = nullptr; // the vertical list's GtkScrolledWindow
    GtkWidget *list = nullptr;     // its GtkListView
    GtkWidget *strip = nullptr;    // the horizontal strip's GtkScrolledWindow
    GtkWidget *spinner = nullptr;  // the refresh spinner
    int64_t lines = 0;             // lines in the model
    int64_t rowsCreated = 0;       // row node widgets made so far
    int64_t rowsUpdated = 0;       // row node widgets given a new node
    int64_t endReachedSent = 0;
};
ListProbe listProbe(GtkWidget *contentWidget);

// The swipe wrapper of a row on show (null when its cell is not bound).
GtkWidget *listSwipeRow(GtkWidget *contentWidget, uint32_t rowId);
// The text of a header or footer line on show ("" when none).
std::string listLineText(GtkWidget *contentWidget, uint32_t sectionId, bool header);

} // namespace ferro
