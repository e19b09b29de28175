// What a node does to its own box: a sizing frame (minimum, ideal, maximum
// per dimension), padding outside the frame, safe-area padding, an aspect
// ratio and visibility. Its place among its siblings is the parent's flex
// layout; this reads none of those fields.
#pragma once

#include <limits>
#include <optional>

#include "flex_types.h"
#include "node_model.h"

namespace ferro {

// The values a tree is laid out against: the screen area it was given (the
// reference of percentage sizes) and the window's safe-area insets. 390x844
// only until the real content area is known.
struct LayoutEnvironment {
    double availableWidth = 390;
    double availableHeight = 844;
    double safeAreaTop = 0;
    double safeAreaBottom = 0;
    // Leading and trailing padding follow the layout direction: on the
    // right and the left in a right-to-left layout.
    bool rightToLeft = false;
};

struct EdgeInsets {
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;
    bool operator==(const EdgeInsets &) const = default;
};

// One dimension of the flexible frame. Proposed: the proposal clamped to
// [minimum, maximum]. Not proposed: the ideal when there is one, else the
// content's own size clamped.
struct FrameDimension {
    double minimum = 0;
    std::optional<double> ideal;
    double maximum = std::numeric_limits<double>::infinity();

    double clamp(double v) const;
    bool operator==(const FrameDimension &) const = default;
};

struct NodeFrame {
    FrameDimension width;
    FrameDimension height;
    EdgeInsets padding;
    // Safe-area padding: off only for a layout that asks for none.
    bool safeAreaEnabled = true;
    double safeAreaTop = 0;
    double safeAreaBottom = 0;
    // Width over height; only a positive finite ratio constrains.
    std::optional<double> aspectRatio;
    // display none draws the node fully transparent; it keeps the place its
    // parent gives it (a flex parent gives it none).
    double opacity = 1;

    bool operator==(const NodeFrame &) const = default;
};

// Fixed with a value > 0: that value; percent with a value > 0: that share of
// the available length; any other mode or value has no ideal. The maximum
// is the ideal for fixed and percent, unbounded otherwise (fill included:
// fill differs from wrap only in the parent's flex layout), then capped by a
// positive maximum.
FrameDimension resolveDimension(double value, int mode, double minimum, double maximum, double available);

// The node's frame rules; layout may be null (a node without a layout).
NodeFrame resolveNodeFrame(const NodeLayout *layout, const LayoutEnvironment &env);

// The node's outer size (frame, padding, safe area, aspect ratio) for a
// proposal; content is the node's content view (its renderer's view or its
// flex container), asked only when a dimension depends on it.
Size nodeSizeThatFits(const NodeFrame &frame, const Proposal &proposal, FlexChild &content);

struct NodeBoxes {
    Rect frame;   // the sized frame, inside padding and safe area
    Rect content; // the content at the frame's top-leading corner, its own size
    // The frame with its padding and safe-area padding: what the style and
    // the modifiers after it wrap, so a background also covers the padding.
    Rect box;
};

// Where the frame and the content go when the node is given bounds.
NodeBoxes placeNode(const NodeFrame &frame, const Rect &bounds, FlexChild &content);
// As above, the content measured for 'share': the size the node was laid out
// at before its bounds were rounded to whole pixels. Measured at the share
// (the proposal the layout pass made), the content keeps the sizes that pass
// gave it, while the frame and box stay on the bounds' pixels.
NodeBoxes placeNode(const NodeFrame &frame, const Rect &bounds, const Size &share, FlexChild &content);

} // namespace ferro
