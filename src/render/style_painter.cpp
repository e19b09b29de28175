/*
 * Nests snapshot effects around content that the caller draws between begin() and end(). The
 * effects are a stack: outerPushes_ counts those that stay open to the end, and clipped_ records
 * the clip inside them, so end() can undo exactly what begin() did. Whatever the caller pushes in
 * between must be popped before end(), since a pop takes the latest push. The flags are not reset,
 * so a painter serves one pass only.
 */
#include "style_painter.h"

#include <algorithm>
#include <vector>

#include "easing.h"
#include "toolkit_boundary.h"

namespace ferro {

GdkRGBA toGdk(const Rgba &c) { return GdkRGBA{float(c.red), float(c.green), float(c.blue), float(c.alpha)}; }

// Keeps a reference to 'style', which must outlive the painter: end(), also run by the destructor,
// still reads the border from it.
StylePainter::StylePainter(GtkSnapshot *snapshot, const ResolvedStyle &style, const Rect &frame)
    : snapshot_(snapshot), style_(style)
{
    const Rect r = sanitizeRect(frame);
    bounds_ = GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height));
    // GSK's corners run top-left, top-right, bottom-right, bottom-left.
    const CornerRadii &c = style.radii;
    const auto size = [](double v) {
        const float f = float(v);
        return graphene_size_t{f, f};
    };
    graphene_size_t tl = size(c.topLeading), tr = size(c.topTrailing), br = size(c.bottomTrailing),
                    bl = size(c.bottomLeading);
    gsk_rounded_rect_init(&shape_, &bounds_, &tl, &tr, &br, &bl);
    // At opacity 0 begin() returns early and begun_ stays false, so end() leaves the snapshot
    // untouched too.
    visible_ = style.opacity > 0;
}

void StylePainter::begin()
{
    if (begun_ || !visible_) {
        return;
    }
    begun_ = true;
    // The first push is the outermost: opacity fades the finished result as one, and the blur also
    // softens the glow and shadow pushed after it.
    if (style_.opacity < 1) {
        gtk_snapshot_push_opacity(snapshot_, style_.opacity);
        ++outerPushes_;
    }
    if (style_.blurRadius > 0) {
        gtk_snapshot_push_blur(snapshot_, style_.blurRadius);
        ++outerPushes_;
    }
    if (style_.hasGlow()) {
        // Two shadows, one around the other: the outer one (full strength,
        // half the radius but at least 1) is the shadow of the node with
        // its inner one (55 %, the whole radius).
        const auto push = [this](double strength, double radius) {
            Rgba glow = style_.glowColor;
            // A glow alpha of 0.8 with opacity 0.5 gives the inner shadow 0.8 * 0.5 * 0.55 = 0.22.
            glow.alpha *= style_.glowOpacity * strength;
            const GskShadow shadow{toGdk(glow), 0, 0, float(radius)};
            gtk_snapshot_push_shadow(snapshot_, &shadow, 1);
            ++outerPushes_;
        };
        push(1, std::max(style_.glowRadius * 0.5, 1.0));
        push(0.55, style_.glowRadius);
    }
    if (style_.hasShadow()) {
        const GskShadow shadow{toGdk(style_.shadowColor), float(style_.shadowDx), float(style_.shadowDy),
                               float(style_.shadowRadius)};
        gtk_snapshot_push_shadow(snapshot_, &shadow, 1);
        ++outerPushes_;
    }
    // An empty frame gets no glass, clip or background, but the effects pushed above stay in force
    // for whatever the caller draws, and end() still pops them.
    const bool empty = bounds_.size.width <= 0 || bounds_.size.height <= 0;
    if (style_.hasGlass() && !empty) {
        // Glass lies behind the clipped content, in the node's shape.
        const GdkRGBA fill = toGdk(style_.glassFill);
        gtk_snapshot_push_rounded_clip(snapshot_, &shape_);
        gtk_snapshot_append_color(snapshot_, &fill, &bounds_);
        gtk_snapshot_pop(snapshot_);
    }
    // Pushed before the background is appended, so the background is cut to the rounded shape
    // along with the content.
    if (style_.hasClip() && !empty) {
        gtk_snapshot_push_rounded_clip(snapshot_, &shape_);
        clipped_ = true;
    }
    if (empty) {
        return;
    }
    if (style_.hasGradient()) {
        std::vector<GskColorStop> stops;
        const std::size_t n = style_.gradientStops.size();
        for (std::size_t i = 0; i < n; ++i) {
            // hasGradient() guarantees at least two stops, so n - 1 is not zero; three stops land
            // at 0, 0.5 and 1.
            stops.push_back(GskColorStop{float(double(i) / double(n - 1)), toGdk(style_.gradientStops[i])});
        }
        const auto at = [this](const UnitPoint &p) {
            return GRAPHENE_POINT_INIT(bounds_.origin.x + float(finiteOr(p.x, 0)) * bounds_.size.width,
                                       bounds_.origin.y + float(finiteOr(p.y, 0)) * bounds_.size.height);
        };
        graphene_point_t start = at(style_.gradientStart), endPoint = at(style_.gradientEnd);
        if (start.x == endPoint.x && start.y == endPoint.y) {
            // A zero-length axis: GSK needs two distinct points; the first
            // colour fills.
            const GdkRGBA first = toGdk(style_.gradientStops.front());
            gtk_snapshot_append_color(snapshot_, &first, &bounds_);
        } else {
            gtk_snapshot_append_linear_gradient(snapshot_, &bounds_, &start, &endPoint, stops.data(), stops.size());
        }
    } else if (style_.background.alpha > 0) {
        const GdkRGBA bg = toGdk(style_.background);
        gtk_snapshot_append_color(snapshot_, &bg, &bounds_);
    }
}

void StylePainter::end()
{
    if (!begun_ || ended_) {
        return;
    }
    ended_ = true;
    // The clip was the last push, so it must be the first pop. The border then lies over the
    // content and is not cut by the clip's edge.
    if (clipped_) {
        gtk_snapshot_pop(snapshot_);
    }
    if (style_.hasBorder() && bounds_.size.width > 0 && bounds_.size.height > 0) {
        const float w = float(style_.borderWidth);
        const float widths[4] = {w, w, w, w};
        const GdkRGBA c = toGdk(style_.borderColor);
        const GdkRGBA colors[4] = {c, c, c, c};
        gtk_snapshot_append_border(snapshot_, &shape_, widths, colors);
    }
    // These pops come after the border, so opacity, blur, glow and shadow apply to it as well.
    for (; outerPushes_ > 0; --outerPushes_) {
        gtk_snapshot_pop(snapshot_);
    }
}

} // namespace ferro
