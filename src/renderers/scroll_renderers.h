// The scrolling containers: "scroll_view" (vertical, horizontal or both
// ways; a vertical one may keep itself at its bottom, as a chat does),
// "lazy_grid" (equal flexible tracks), "carousel" (cards of one width with
// rounded corners, sideways) and "refreshable" (a column that PHP refreshes
// on a pull: a touch drag or touchpad overscroll at the top, or F5 or
// Ctrl+R while focus is inside). Their children are node widgets in a box
// of ours inside a GtkScrolledWindow, built lazily: only those within the
// overscan of the visible part exist (both ways: all of them), each built
// again when it comes back into range; the others take the size they had,
// or the mean of the measured ones, so the scrolled range covers them all.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "node_renderer.h"
#include "pull_to_refresh.h"

namespace ferro {

enum class ScrollingKind { scrollView, grid, carousel, refreshable };

std::unique_ptr<NodeContent> makeScrollingContent(ScrollingKind kind, const FerroUINode &node);

// The nodes below a node (children, their children, ...), itself not counted.
int64_t descendantCount(const FerroUINode &node);

// How far beyond the visible part, along the axis that scrolls, children
// are built; past twice that, built ones are released (unless holding the
// focus).
inline constexpr double kScrollOverscan = 200;

// How long the refresh indicator shows after a refresh was sent.
inline constexpr unsigned kRefreshShowMs = 800;

// For tests: the GtkScrolledWindow of a scrolling content widget, and the
// refresh spinner of a refreshable's (null for other kinds).
GtkWidget *scrolledWindowOf(GtkWidget *contentWidget);
GtkWidget *refreshSpinnerOf(GtkWidget *contentWidget);

// For tests and benchmarks: the children and how many are built.
struct ScrollingProbe {
    GtkWidget *scrolled = nullptr;
    int64_t children = 0;
    int64_t built = 0;     // node widgets of children now
    int64_t builtEver = 0; // node widgets of children made so far
};
ScrollingProbe scrollingProbe(GtkWidget *contentWidget);

} // namespace ferro
