// "bottom_sheet": a zero-size anchor that, while presented, puts a layer on
// the nearest overlay around the screen: a scrim and a panel with rounded
// top corners, a grab handle and the node's children, resting at the
// node's detents. Dragging settles on the nearest detent or, far enough
// below the lowest, dismisses; so do a click on the scrim and Escape. The
// layer goes with the anchor, without a dismiss report.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeBottomSheetContent(const FerroUINode &node);

// For tests: the layer and panel of a sheet, found from its anchor (the
// content widget); the layer is null while the sheet is not presented.
struct BottomSheetProbe {
    GtkWidget *layer = nullptr;
    GtkWidget *panel = nullptr;
    GtkWidget *scrim = nullptr;
    bool presented = false;
};
BottomSheetProbe bottomSheetProbe(GtkWidget *anchor);

} // namespace ferro
