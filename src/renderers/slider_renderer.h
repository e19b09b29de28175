// The "slider" element: a GtkScale over the node's range, snapping to its
// step, reporting by its sync mode. A pointer drag begins and ends at the
// press and release (a capture-phase controller: the range has no drag
// signals of its own); keys and the wheel are changes without a drag, and
// leaving the slider with the focus reports what waits.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeSliderContent(const FerroUINode &node);

// The GtkScale of a slider's content widget (itself), and whether its
// debounce is waiting.
bool sliderDebouncePending(GtkWidget *contentWidget);

} // namespace ferro
