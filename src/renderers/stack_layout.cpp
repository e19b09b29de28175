/*
 * Sizes a stack from its children and then gives each child a frame. Both functions pair children
 * with nodes by index and ask the children for their sizes: stackSizeThatFits with nothing
 * proposed, stackPlace with the bounds in the dimensions a child fills. No sizes are kept between
 * the two, so a child is measured again when placed.
 */
#include "stack_layout.h"

#include <algorithm>
#include <cmath>

#include "easing.h"

namespace ferro {

namespace {

const NodeLayout *layoutAt(const NodeList &nodes, std::size_t i)
{
    // Null for an index past the list, for an empty node and for a node without a layout; callers
    // then centre the child at its measured size.
    return i < nodes.size() && nodes[i] && nodes[i]->layout ? &*nodes[i]->layout : nullptr;
}

// A position inset the layout can use: NaN or an infinity counts as absent.
double inset(float v) { return finiteOr(v, 0); }

} // namespace

Size stackSizeThatFits(const Proposal &proposal, FlexChildren children, const NodeList &childNodes)
{
    double widest = 0, tallest = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i < childNodes.size() && childNodes[i] && childNodes[i]->type == "scroll_view") {
            continue;
        }
        if (const NodeLayout *l = layoutAt(childNodes, i); l && l->positionType == PositionType::absolute) {
            continue;
        }
        const Size s = children[i]->sizeThatFits(Proposal::unspecified());
        widest = std::max(widest, s.width);
        tallest = std::max(tallest, s.height);
    }
    // With a width of 300 and no height proposed, children of 100 x 40 and 80 x 60 give 300 x 60.
    return {proposal.width.value_or(widest), proposal.height.value_or(tallest)};
}

std::vector<Rect> stackPlace(const Rect &bounds, FlexChildren children, const NodeList &childNodes)
{
    std::vector<Rect> frames;
    frames.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const NodeLayout *l = layoutAt(childNodes, i);
        const bool fillW = l && l->widthMode == FRVN_SIZE_FILL;
        const bool fillH = l && l->heightMode == FRVN_SIZE_FILL;
        Proposal p;
        if (fillW) {
            p.width = bounds.width;
        }
        if (fillH) {
            p.height = bounds.height;
        }
        // The filled dimension is proposed, so a child whose height depends on its width is
        // measured at the width it will get.
        const Size measured = children[i]->sizeThatFits(p);
        const double w = fillW ? bounds.width : measured.width;
        const double h = fillH ? bounds.height : measured.height;
        double x, y;
        if (l && l->positionType == PositionType::absolute) {
            const double top = inset(l->positionTop), right = inset(l->positionRight);
            const double bottom = inset(l->positionBottom), left = inset(l->positionLeft);
            x = bounds.x + left;
            // An inset of 0 is the same as none, and left wins over right. In bounds 200 wide from
            // 0, a child of 50 with right 10 lands at 140; with left 5 as well it lands at 5 and
            // keeps its width.
            if (right != 0 && left == 0) {
                x = bounds.maxX() - w - right;
            }
            y = bounds.y + top;
            if (bottom != 0 && top == 0) {
                y = bounds.maxY() - h - bottom;
            }
        } else {
            // A child larger than the bounds sticks out equally on both sides: 120 wide in 100
            // starts at -10.
            x = bounds.x + (bounds.width - w) / 2;
            y = bounds.y + (bounds.height - h) / 2;
        }
        frames.push_back(Rect{x, y, w, h});
    }
    return frames;
}

} // namespace ferro
