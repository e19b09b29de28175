// Main and cross axis terms. A row runs along x, every other direction along
// y; each step is written once in main/cross terms and this picks the fields.
#pragma once

#include <cmath>

#include "flex_types.h"

namespace ferro {

struct FlexAxis {
    bool row = false;

    double main(Size s) const { return row ? s.width : s.height; }
    double cross(Size s) const { return row ? s.height : s.width; }
    Size makeSize(double mainLen, double crossLen) const
    {
        return row ? Size{mainLen, crossLen} : Size{crossLen, mainLen};
    }
    // A proposal that gives the main length and the cross length (either may
    // be absent).
    Proposal makeProposal(std::optional<double> mainLen, std::optional<double> crossLen) const
    {
        return row ? Proposal{mainLen, crossLen} : Proposal{crossLen, mainLen};
    }
    Rect makeRect(double mainPos, double crossPos, double mainLen, double crossLen) const
    {
        return row ? Rect{mainPos, crossPos, mainLen, crossLen} : Rect{crossPos, mainPos, crossLen, mainLen};
    }

    double mainMargin(const ChildInfo &c) const
    {
        return row ? c.marginLeft + c.marginRight : c.marginTop + c.marginBottom;
    }
    double crossMargin(const ChildInfo &c) const
    {
        return row ? c.marginTop + c.marginBottom : c.marginLeft + c.marginRight;
    }
    double mainMarginBefore(const ChildInfo &c) const { return row ? c.marginLeft : c.marginTop; }
    double mainMarginAfter(const ChildInfo &c) const { return row ? c.marginRight : c.marginBottom; }
    double crossMarginBefore(const ChildInfo &c) const { return row ? c.marginTop : c.marginLeft; }

    double mainStart(const Rect &r) const { return row ? r.x : r.y; }
    double crossStart(const Rect &r) const { return row ? r.y : r.x; }

    // The child's size mode on each axis is fill.
    bool mainFill(const ChildInfo &c) const { return row ? c.widthFill : c.heightFill; }
    bool crossFill(const ChildInfo &c) const { return row ? c.heightFill : c.widthFill; }
};

// The grow factor a child takes part with: its own flexGrow when positive;
// a fill-sized child grows like flexGrow 1, but only when the main axis is
// bounded (on an unbounded axis there is nothing to fill).
inline double effectiveGrow(const ChildInfo &c, const FlexAxis &axis, bool finiteMain)
{
    if (c.flexGrow > 0) {
        return c.flexGrow;
    }
    return finiteMain && axis.mainFill(c) ? 1.0 : 0.0;
}

// Neither infinite nor NaN.
inline bool isFinite(double v) { return std::isfinite(v); }

} // namespace ferro
