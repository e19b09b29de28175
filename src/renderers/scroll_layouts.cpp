/*
 * Works out frames and content size for scrolled children: stacks in either direction, layers, a
 * grid and a carousel. The functions are plain geometry: they measure the children, return frames
 * in child order and move nothing themselves. Measured sizes come through sizeOf(), so the running
 * positions can rely on them not being negative.
 */
#include "scroll_layouts.h"

#include <algorithm>
#include <cmath>

#include "easing.h"

namespace ferro {

namespace {

Size sizeOf(FlexChild *child, const Proposal &p)
{
    Size s = child->sizeThatFits(p);
    // An unusable or negative size becomes 0, so one child cannot pull those after it backwards.
    return {std::max(0.0, finiteOr(s.width, 0)), std::max(0.0, finiteOr(s.height, 0))};
}

} // namespace

ScrolledFrames stackVertically(FlexChildren children, std::optional<double> width, double gap, double trailing)
{
    ScrolledFrames out;
    double y = 0, widest = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        if (i > 0) {
            y += gap;
        }
        const Size s = sizeOf(children[i], Proposal{width, std::nullopt});
        out.frames.push_back(Rect{0, y, s.width, s.height});
        y += s.height;
        widest = std::max(widest, s.width);
    }
    // Heights 20 and 30 with gap 8 and trailing 16 give tops 0 and 28 and a content height of 74.
    // A given width is used as it is, even if a child came out wider.
    out.content = {width.value_or(widest), y + trailing};
    return out;
}

ScrolledFrames stackHorizontally(FlexChildren children, double gap)
{
    ScrolledFrames out;
    double x = 0, tallest = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        if (i > 0) {
            x += gap;
        }
        const Size s = sizeOf(children[i], Proposal{});
        out.frames.push_back(Rect{x, 0, s.width, s.height});
        x += s.width;
        tallest = std::max(tallest, s.height);
    }
    out.content = {x, tallest};
    return out;
}

ScrolledFrames layerAtOrigin(FlexChildren children)
{
    ScrolledFrames out;
    for (FlexChild *child : children) {
        const Size s = sizeOf(child, Proposal{});
        out.frames.push_back(Rect{0, 0, s.width, s.height});
        // The two maxima may come from different children: 100 by 20 and 30 by 50 make 100 by 50.
        out.content = {std::max(out.content.width, s.width), std::max(out.content.height, s.height)};
    }
    return out;
}

// At least 10 for each track plus the gaps between them: 3 tracks with gap 8 need 30 + 16 = 46.
double gridMinimumExtent(int tracks, double gap) { return tracks * 10.0 + (tracks - 1) * std::max(0.0, gap); }

ScrolledFrames gridLayout(FlexChildren children, int tracks, double gap, double extent, bool horizontal)
{
    // The order matters: tracks and gap are cleaned up before the minimum is taken from them, and
    // that minimum keeps a track at 10 or more. An extent of 320 with 3 tracks and gap 10 gives
    // tracks of 100.
    tracks = std::max(1, tracks);
    gap = std::max(0.0, finiteOr(gap, 0));
    extent = std::max(gridMinimumExtent(tracks, gap), finiteOr(extent, 0));
    const double track = (extent - (tracks - 1) * gap) / tracks;
    ScrolledFrames out;
    out.frames.resize(children.size());
    double along = 0; // where the current line starts
    for (size_t first = 0; first < children.size(); first += size_t(tracks)) {
        const size_t last = std::min(children.size(), first + size_t(tracks));
        std::vector<Size> sizes;
        double depth = 0;
        for (size_t i = first; i < last; ++i) {
            const Proposal p = horizontal ? Proposal{std::nullopt, track} : Proposal{track, std::nullopt};
            // The whole line is measured before a frame is set, because centring needs the depth
            // of its largest child.
            sizes.push_back(sizeOf(children[i], p));
            depth = std::max(depth, horizontal ? sizes.back().width : sizes.back().height);
        }
        if (first > 0) {
            along += gap;
        }
        for (size_t i = first; i < last; ++i) {
            const Size s = sizes[i - first];
            // Start of the child's cell, in which it is then centred. With tracks of 100 and gap
            // 10, a child 60 wide in the second column gets 110 + 20 = 130.
            const double across = double(i - first) * (track + gap);
            if (horizontal) {
                out.frames[i] = Rect{along + (depth - s.width) / 2, across + (track - s.height) / 2, s.width, s.height};
            } else {
                out.frames[i] = Rect{across + (track - s.width) / 2, along + (depth - s.height) / 2, s.width, s.height};
            }
        }
        along += depth;
    }
    out.content = horizontal ? Size{along, extent} : Size{extent, along};
    return out;
}

ScrolledFrames carouselLayout(FlexChildren children, double itemWidth, double spacing)
{
    ScrolledFrames out;
    std::vector<double> heights;
    double tallest = 0;
    for (FlexChild *child : children) {
        // Just the height is taken from the child; its frame is itemWidth wide whatever width it
        // reports.
        heights.push_back(sizeOf(child, Proposal{itemWidth, std::nullopt}).height);
        tallest = std::max(tallest, heights.back());
    }
    double x = kCarouselInset;
    for (size_t i = 0; i < children.size(); ++i) {
        if (i > 0) {
            x += spacing;
        }
        out.frames.push_back(Rect{x, (tallest - heights[i]) / 2, itemWidth, heights[i]});
        x += itemWidth;
    }
    // The inset is added at the far end too, so without children the content is still two insets
    // wide.
    out.content = {x + kCarouselInset, tallest};
    return out;
}

} // namespace ferro
