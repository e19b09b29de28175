// Where the scrolling containers put their children, toolkit-free: each
// child is asked its size for a proposal (a node view answers as in any
// container) and gets one frame in the scrolled content's coordinates.
#pragma once

#include <optional>
#include <vector>

#include "flex_types.h"

namespace ferro {

struct ScrolledFrames {
    Size content;
    std::vector<Rect> frames;
};

// A column of children at the leading side, each offered 'width' (none:
// its own), 'gap' apart; 'trailing' points more at the end (a bottom
// anchor).
ScrolledFrames stackVertically(FlexChildren children, std::optional<double> width, double gap, double trailing = 0);
// A row of children at the top, each at its own size, 'gap' apart.
ScrolledFrames stackHorizontally(FlexChildren children, double gap);
// All children at the top-left corner at their own sizes.
ScrolledFrames layerAtOrigin(FlexChildren children);

// 'tracks' equal flexible tracks of at least 10 points across 'extent'
// (the width of a vertical grid, the height of a horizontal one), 'gap'
// between tracks and between the lines along them; each child centred in
// its cell, a line as deep as its deepest child.
ScrolledFrames gridLayout(FlexChildren children, int tracks, double gap, double extent, bool horizontal);
// The narrowest extent the grid's tracks fit in.
double gridMinimumExtent(int tracks, double gap);

// Cards 'itemWidth' wide, 'spacing' apart, 16 points in from the left and
// right ends, centred on the strip's height (the tallest card).
ScrolledFrames carouselLayout(FlexChildren children, double itemWidth, double spacing);
inline constexpr double kCarouselInset = 16;

} // namespace ferro
