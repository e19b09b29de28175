/*
 * Places a child from its insets in two steps: the proposal fixes a dimension only when both its
 * insets are set, and the frame then uses that or the measured size.
 */
#include "flex_absolute.h"

#include <cmath>

namespace ferro {

bool insetIsSet(double inset) { return inset != 0 || std::signbit(inset); }

namespace {

// max(0, v) that also floors NaN, as the fixed dimension must be a length.
double floorAtZero(double v) { return v > 0 ? v : 0; }

} // namespace

Proposal absoluteProposal(const ChildInfo &info, const Rect &bounds)
{
    Proposal p;
    if (insetIsSet(info.positionLeft) && insetIsSet(info.positionRight)) {
        // Width 100 with left 10 and right 20 proposes 70; insets that add up to more than the
        // width propose 0.
        p.width = floorAtZero(bounds.width - info.positionLeft - info.positionRight);
    }
    if (insetIsSet(info.positionTop) && insetIsSet(info.positionBottom)) {
        p.height = floorAtZero(bounds.height - info.positionTop - info.positionBottom);
    }
    return p;
}

Rect absoluteFrame(const ChildInfo &info, const Rect &bounds, const Proposal &proposal, Size measured)
{
    const double w = proposal.width.value_or(measured.width);
    const double h = proposal.height.value_or(measured.height);
    double x = bounds.x;
    if (insetIsSet(info.positionLeft)) {
        x = bounds.x + info.positionLeft;
    } else if (insetIsSet(info.positionRight)) {
        // In bounds from x 0 to 100, a child 30 wide with right 20 starts at 50.
        x = bounds.maxX() - w - info.positionRight;
    }
    double y = bounds.y;
    if (insetIsSet(info.positionTop)) {
        y = bounds.y + info.positionTop;
    } else if (insetIsSet(info.positionBottom)) {
        y = bounds.maxY() - h - info.positionBottom;
    }
    return {x, y, w, h};
}

} // namespace ferro
