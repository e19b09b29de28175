// The floating overlay's placement, as plain functions of numbers. Points
// are GTK's logical pixels.
#pragma once

#include <string_view>

namespace ferro {

// The floating overlay's distance from its edge: a positive "offset" prop
// (integer part) replaces the default clearance of the side (8 at the top,
// 60 at the bottom); the edge's safe-area inset comes on top.
struct OverlayPlacement {
    static constexpr double kTopClearance = 8;
    static constexpr double kBottomClearance = 60;
    // "top" exactly pins to the top; anything else to the bottom.
    static bool pinsToTop(std::string_view alignment) { return alignment == "top"; }
    static double clearance(double offsetProp, bool isTop);
    static double edgeDistance(double offsetProp, bool isTop, double edgeInset)
    {
        return edgeInset + clearance(offsetProp, isTop);
    }
};

} // namespace ferro
