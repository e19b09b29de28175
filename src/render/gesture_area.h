// The "gesture_area" element: its children stacked as the node's flex
// container, and three gestures on its whole area. A vertical pan writes
// its running position to a shared value ("pan-y-id", seeded with
// "pan-y-initial"), so bound nodes follow the pointer; a pinch (touchscreen
// or touchpad) writes its clamped scale ("pinch-id", "pinch-min",
// "pinch-max") and reports the final scale at its end ("on_pinch_end", a
// slider-change event); swipes of "swipe-fingers" fingers report "left",
// "right", "up" or "down" ("on_swipe", a text-change event). The area moves
// nothing itself. Main thread.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeGestureArea(const FerroUINode &node);

} // namespace ferro
