// The records the flex layout works on: sizes, proposals, the container's
// rules, the per-child rules, and the one thing the layout asks of a child
// (its size for a proposal). Toolkit-free: a GTK node widget, a test stub
// and a benchmark child all answer the same interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ferro {

// ---- codes -------------------------------------------------------------------
// Open sets of integers, not closed enums: published trees may carry other
// values, and each step says how it treats them.

namespace FlexDirection {
inline constexpr int column = 0;
inline constexpr int row = 1;
} // namespace FlexDirection

namespace JustifyContent {
inline constexpr int start = 0;
inline constexpr int center = 1;
inline constexpr int end = 2;
inline constexpr int spaceBetween = 3;
inline constexpr int spaceAround = 4;
inline constexpr int spaceEvenly = 5;
} // namespace JustifyContent

// Serves both the container's alignment and a child's own (alignSelf), where
// unset means "the container's".
namespace AlignItems {
inline constexpr int unset = 0;
inline constexpr int center = 1;
inline constexpr int end = 2;
inline constexpr int stretch = 3;
inline constexpr int start = 4;
} // namespace AlignItems

namespace PositionType {
inline constexpr int relative = 0;
inline constexpr int absolute = 1;
} // namespace PositionType

namespace Display {
inline constexpr int flex = 0;
inline constexpr int none = 1;
} // namespace Display

// ---- geometry ----------------------------------------------------------------

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size &) const = default;
};

// A parent's offer: each dimension is either a length or "unspecified"
// (the child answers with its own size in that dimension).
struct Proposal {
    std::optional<double> width;
    std::optional<double> height;

    static Proposal unspecified() { return {}; }
    static Proposal of(Size s) { return {s.width, s.height}; }
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    Size size() const { return {width, height}; }
    bool operator==(const Rect &) const = default;
};

// ---- children ----------------------------------------------------------------

// What the layout needs of a child view: its size under a proposal. Placing
// is the caller's job: the passes return frames instead of moving views.
class FlexChild {
public:
    virtual ~FlexChild() = default;
    virtual Size sizeThatFits(const Proposal &proposal) = 0;
};

using FlexChildren = std::span<FlexChild *const>;

// How often a pass asked its children for sizes. The layout promises at most
// two measurements per flow child per pass (growing and shrinking exclude
// each other), so maxPerChild is the figure to watch.
struct PassStats {
    uint32_t measurements = 0;
    uint32_t maxPerChild = 0;
};

// ---- rules -------------------------------------------------------------------

// The container's rules, fixed at construction (the node view fills them
// from the parent node).
struct FlexContainerRules {
    int direction = FlexDirection::column; // 1 means row; every other value column
    int justify = JustifyContent::start;
    int align = AlignItems::stretch;
    double gap = 0;
    int wrap = 0; // kept, never read: the layout does not wrap

    bool isRow() const { return direction == FlexDirection::row; }
};

// One child's rules as the parent's layout sees them. A child without a node
// layout has all zeros (flexShrink 0 too, while the extension gives a laid-out
// node shrink 1) and no basis.
struct ChildInfo {
    double flexGrow = 0;
    double flexShrink = 0;
    int alignSelf = AlignItems::unset;
    double marginTop = 0;
    double marginRight = 0;
    double marginBottom = 0;
    double marginLeft = 0;
    int positionType = PositionType::relative;
    double positionTop = 0;
    double positionRight = 0;
    double positionBottom = 0;
    double positionLeft = 0;
    int display = Display::flex;
    // Points when the node gives a point basis; -1 (no basis) otherwise, a
    // percentage basis included, which this layout does not support.
    double flexBasis = -1;
    // The child's own size modes are fill (read for growing and stretching).
    bool widthFill = false;
    bool heightFill = false;
};

} // namespace ferro
