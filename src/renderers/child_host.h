// A plain widget that holds node widgets of a node's children (hosted by
// the node view, NodeView::hostChildren) and leaves measuring, placing and
// drawing to its owner's functions: the scrolled box of a scroll view, a
// grid or a carousel, the column of a pressable with a menu. The owner
// clears the functions when it goes, so a widget kept alive past it by a
// reference elsewhere draws nothing and takes no space.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace ferro {

struct ChildHostFunctions {
    // GTK's measure of the host; unset: nothing.
    std::function<void(GtkOrientation, int forSize, int *minimum, int *natural)> measure;
    // The host's allocation.
    std::function<void(int width, int height)> allocate;
    // Draws the host; unset: each child as it is.
    std::function<void(GtkSnapshot *)> snapshot;
    // Whether a point of the host's own area (no child there) takes the
    // pointer; unset: all of it.
    std::function<bool(double x, double y)> contains;
};

// A new host (floating reference).
GtkWidget *childHostNew(const char *cssName);
void childHostSetFunctions(GtkWidget *host, ChildHostFunctions functions);
// Drops the functions (the owner is going).
void childHostDetach(GtkWidget *host);

} // namespace ferro
