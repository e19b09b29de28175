// The placement pass: a frame for every child inside the container's
// bounds. Frames come back as plain rectangles; the caller moves its views.
#pragma once

#include <vector>

#include "flex_cache.h"
#include "flex_measure.h"
#include "flex_types.h"

namespace ferro {

struct ChildFrame {
    Rect frame;
    // False for a child the layout leaves out (display none, or nothing to
    // place): it gets no frame and the caller hides it.
    bool placed = false;
};

struct Placement {
    std::vector<ChildFrame> frames; // by child position
    PassStats stats;
    // Set when the bounds' own proposal had not been measured yet and the
    // pass measured it first.
    std::optional<MeasureResult> boundsMeasure;
};

// placeSubviews. The flow children start from the sizes measured for the
// bounds themselves (the size-cache entry of the bounds' proposal, measured
// now when missing), so the result is the same whatever the parent probed
// before. Then grow or shrink against the bounds, ask each child again with
// its width given, justify (only when nothing grows), align on the cross
// axis; absolute children last.
Placement placeFlex(const FlexContainerRules &rules, const Rect &bounds, FlexChildren children, CacheData &cache);

} // namespace ferro
