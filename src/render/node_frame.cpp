#include "node_frame.h"

#include <cmath>

namespace ferro {

double FrameDimension::clamp(double v) const
{
    // The minimum wins over a smaller maximum.
    const double capped = v < maximum ? v : maximum;
    return capped > minimum ? capped : minimum;
}

FrameDimension resolveDimension(double value, int mode, double minimum, double maximum, double available)
{
    FrameDimension d;
    d.minimum = minimum > 0 ? minimum : 0;
    // A fixed or percentage size of 0 or less is no size: the node wraps.
    if (value > 0 && mode == FRVN_SIZE_FIXED) {
        d.ideal = value;
        d.maximum = value;
    } else if (value > 0 && mode == FRVN_SIZE_PERCENT) {
        // A share of the area the tree was given, not of the parent.
        d.ideal = available * value / 100;
        d.maximum = *d.ideal;
    }
    if (maximum > 0 && maximum < d.maximum) {
        d.maximum = maximum;
    }
    return d;
}

NodeFrame resolveNodeFrame(const NodeLayout *layout, const LayoutEnvironment &env)
{
    NodeFrame f;
    if (layout == nullptr) {
        return f;
    }
    const NodeLayout &l = *layout;
    f.width = resolveDimension(l.width, l.widthMode, l.minWidth, l.maxWidth, env.availableWidth);
    f.height = resolveDimension(l.height, l.heightMode, l.minHeight, l.maxHeight, env.availableHeight);
    // paddingLeft is the leading padding, paddingRight the trailing one.
    f.padding = env.rightToLeft ? EdgeInsets{l.paddingTop, l.paddingLeft, l.paddingBottom, l.paddingRight}
                                : EdgeInsets{l.paddingTop, l.paddingRight, l.paddingBottom, l.paddingLeft};
    f.safeAreaEnabled = l.safeArea != 0;
    f.safeAreaTop = l.safeArea == 1 || l.safeArea == 2 ? env.safeAreaTop : 0;
    f.safeAreaBottom = l.safeArea == 1 || l.safeArea == 3 ? env.safeAreaBottom : 0;
    if (l.aspectRatio > 0 && std::isfinite(l.aspectRatio)) {
        f.aspectRatio = l.aspectRatio;
    }
    f.opacity = l.display == Display::none ? 0 : 1;
    return f;
}

namespace {

std::optional<double> finiteOnly(std::optional<double> v) { return v && std::isfinite(*v) ? v : std::nullopt; }

double shrinkBy(double length, double amount)
{
    const double r = length - amount;
    return r > 0 ? r : 0;
}

// The flexible frame, innermost. The content is asked only when a dimension
// has neither a proposal nor an ideal, and then with the frame's own
// proposal (clamped, or the ideal).
Size frameSize(const NodeFrame &f, const Proposal &p, FlexChild &content)
{
    const bool needContent = (!p.width && !f.width.ideal) || (!p.height && !f.height.ideal);
    Size c;
    if (needContent) {
        const std::optional<double> cw = p.width ? std::optional(f.width.clamp(*p.width)) : f.width.ideal;
        const std::optional<double> ch = p.height ? std::optional(f.height.clamp(*p.height)) : f.height.ideal;
        c = content.sizeThatFits({cw, ch});
    }
    auto pick = [](const FrameDimension &d, std::optional<double> proposed, double contentLen) {
        if (proposed) {
            return d.clamp(*proposed);
        }
        return d.ideal ? *d.ideal : d.clamp(contentLen);
    };
    return {pick(f.width, p.width, c.width), pick(f.height, p.height, c.height)};
}

// Padding lies outside the frame: a node's outer size is frame plus padding.
Size paddedSize(const NodeFrame &f, const Proposal &p, FlexChild &content)
{
    const EdgeInsets &e = f.padding;
    const double dx = e.left + e.right;
    const double dy = e.top + e.bottom;
    const Proposal inner{p.width ? std::optional(shrinkBy(*p.width, dx)) : std::nullopt,
                         p.height ? std::optional(shrinkBy(*p.height, dy)) : std::nullopt};
    const Size s = frameSize(f, inner, content);
    return {s.width + dx, s.height + dy};
}

double safeAreaExtra(const NodeFrame &f) { return f.safeAreaEnabled ? f.safeAreaTop + f.safeAreaBottom : 0; }

Size safeSize(const NodeFrame &f, const Proposal &p, FlexChild &content)
{
    const double dy = safeAreaExtra(f);
    const Proposal inner{p.width, p.height ? std::optional(shrinkBy(*p.height, dy)) : std::nullopt};
    const Size s = paddedSize(f, inner, content);
    return {s.width, s.height + dy};
}

// The largest size of the ratio that fits in the given one.
Size fitRatio(double ratio, double w, double h)
{
    // w / 0 is infinite: a zero height limits the box to nothing.
    if (w / h > ratio) {
        return {h * ratio, h};
    }
    return {w, w / ratio};
}

// The size the aspect ratio offers the node's box under a proposal: the
// largest of the ratio inside the proposal; a single given dimension fixes
// the other; with none, the box's own size is fitted.
Size aspectTarget(double ratio, const Proposal &p, const NodeFrame &f, FlexChild &content)
{
    const std::optional<double> w = finiteOnly(p.width);
    const std::optional<double> h = finiteOnly(p.height);
    if (w && h) {
        return fitRatio(ratio, *w, *h);
    }
    if (w) {
        return {*w, *w / ratio};
    }
    if (h) {
        return {*h * ratio, *h};
    }
    const Size own = safeSize(f, Proposal{}, content);
    return fitRatio(ratio, own.width, own.height);
}

} // namespace

Size nodeSizeThatFits(const NodeFrame &frame, const Proposal &proposal, FlexChild &content)
{
    if (!frame.aspectRatio) {
        return safeSize(frame, proposal, content);
    }
    // The ratio proposes; the box answers (a frame mostly takes the offer).
    return safeSize(frame, Proposal::of(aspectTarget(*frame.aspectRatio, proposal, frame, content)), content);
}

namespace {

// The frame and the box in the bounds (the content not yet measured).
NodeBoxes frameIn(const NodeFrame &f, const Rect &bounds, FlexChild &content)
{
    Rect region = bounds;
    if (f.aspectRatio) {
        // The box keeps the ratio inside the bounds, centred in them.
        const Size target = aspectTarget(*f.aspectRatio, Proposal::of(bounds.size()), f, content);
        const Size box = safeSize(f, Proposal::of(target), content);
        region = {bounds.x + (bounds.width - box.width) / 2, bounds.y + (bounds.height - box.height) / 2, box.width,
                  box.height};
    }
    if (f.safeAreaEnabled) {
        region.y += f.safeAreaTop;
        region.height = shrinkBy(region.height, f.safeAreaTop + f.safeAreaBottom);
    }
    const EdgeInsets &e = f.padding;
    region.x += e.left;
    region.y += e.top;
    region.width = shrinkBy(region.width, e.left + e.right);
    region.height = shrinkBy(region.height, e.top + e.bottom);

    NodeBoxes boxes;
    boxes.frame = {region.x, region.y, f.width.clamp(region.width), f.height.clamp(region.height)};
    const double safeTop = f.safeAreaEnabled ? f.safeAreaTop : 0;
    const double safeBottom = f.safeAreaEnabled ? f.safeAreaBottom : 0;
    boxes.box = {boxes.frame.x - e.left, boxes.frame.y - e.top - safeTop, boxes.frame.width + e.left + e.right,
                 boxes.frame.height + e.top + e.bottom + safeTop + safeBottom};
    return boxes;
}

} // namespace

NodeBoxes placeNode(const NodeFrame &f, const Rect &bounds, FlexChild &content)
{
    return placeNode(f, bounds, bounds.size(), content);
}

NodeBoxes placeNode(const NodeFrame &f, const Rect &bounds, const Size &share, FlexChild &content)
{
    NodeBoxes boxes = frameIn(f, bounds, content);
    const bool shared = share.width != bounds.width || share.height != bounds.height;
    const Rect frame = shared ? frameIn(f, Rect{bounds.x, bounds.y, share.width, share.height}, content).frame
                              : boxes.frame;
    // The content sits at the frame's top-leading corner at its own size.
    const Size c = content.sizeThatFits(Proposal::of(frame.size()));
    boxes.content = {boxes.frame.x, boxes.frame.y, c.width, c.height};
    return boxes;
}

} // namespace ferro
