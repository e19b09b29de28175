/*
 * Turns a node's style and animation properties into an AnimationSpec, then steers the node's
 * animator towards it. animationSpecFor settles each channel from its literal and optional
 * binding, and decides whether the style or the animator supplies the opacity. NodeMotion::apply
 * takes each new spec and picks between resting, jumping, looping and animating. That choice
 * depends on what earlier calls left in shown_, looping_ and ownedOpacity_, so specs must be
 * applied in tree order.
 */
#include "node_motion.h"

#include <cmath>
#include <string>

#include "easing.h"

namespace ferro {

namespace {

// A channel left out of this list would be neither resolved nor looped.
constexpr std::array<Channel, kChannels> kAll{Channel::Opacity, Channel::TranslateX, Channel::TranslateY,
                                              Channel::Scale, Channel::Rotate};

const char *keyOf(Channel c)
{
    switch (c) {
    case Channel::Opacity:
        return "opacity";
    case Channel::TranslateX:
        return "translate-x";
    case Channel::TranslateY:
        return "translate-y";
    case Channel::Scale:
        return "scale";
    case Channel::Rotate:
        break;
    }
    return "rotate";
}

} // namespace

AnimationSpec animationSpecFor(const std::optional<NodeStyle> &style, const GenericProps &props,
                               const SharedValueStore &store)
{
    AnimationSpec spec;
    const double durationMs = finiteOr(props.getFloat("animate-duration"), 0);
    spec.loop = props.getBool("animate-loop");
    spec.animate = durationMs > 0 || spec.loop;

    bool anyBound = false;
    for (Channel c : kAll) {
        const std::string key = keyOf(c);
        double literal = kRestValues[c];
        if (c == Channel::Opacity) {
            literal = style ? finiteOr(style->opacity, 1) : 1;
        } else {
            literal = finiteOr(props.getFloat(key, float(literal)), literal);
        }
        double value = literal;
        const std::string expression = props.getString(key + "_sv");
        if (!expression.empty()) {
            // The binding is recorded even when its expression yields no value; the literal then
            // stands in for it.
            spec.bound[std::size_t(c)] = true;
            spec.boundIds[std::size_t(c)] = expressionId(expression);
            anyBound = true;
            value = finiteOr(store.evaluate(expression, literal).value_or(literal), literal);
        }
        spec.resolved[c] = value;
    }
    const AnimatableSnapshot &r = spec.resolved;
    // Opacity does not count here: a plain style opacity of 0.5 still passes through, because the
    // style draws it.
    const bool hasTransform = r.translateX != 0 || r.translateY != 0 || r.scale != 1 || r.rotate != 0;
    spec.passThrough = !spec.animate && !hasTransform && !anyBound;

    // The style applies its own opacity unless we animate or bind it.
    spec.ownsOpacity = spec.animate || spec.bound[std::size_t(Channel::Opacity)];
    // Left at 0.5, an opacity the style also applies would show as 0.25.
    if (!spec.ownsOpacity) {
        spec.resolved.opacity = 1;
    }

    spec.timing.curve = curveNamed(props.getString("animate-easing", "ease-in-out"));
    // Milliseconds become seconds, so 250 gives 0.25; a loop without a duration runs on the 0.6
    // default.
    spec.timing.duration = durationMs > 0 ? durationMs / 1000 : 0.6;
    spec.timing.delay = std::max(0.0, finiteOr(props.getFloat("animate-delay"), 0) / 1000);
    return spec;
}

void NodeMotion::apply(const AnimationSpec &spec, bool reduceMotion)
{
    // Clearing shown_ makes the next spec that is not a pass-through count as the first again.
    if (spec.passThrough) {
        animator_.jump(kRestValues);
        shown_ = looping_ = false;
        return;
    }
    const bool first = !shown_;
    shown_ = true;
    const bool ownershipChanged = spec.ownsOpacity != ownedOpacity_;
    ownedOpacity_ = spec.ownsOpacity;

    if (reduceMotion) {
        animator_.jump(spec.resolved);
        looping_ = false;
        return;
    }
    if (spec.loop) {
        // Unbound values run between their rest values and the resolved
        // ones; bound values follow their binding.
        for (Channel c : kAll) {
            const std::size_t i = std::size_t(c);
            if (spec.bound[i]) {
                if (first || !spec.animate) {
                    animator_.jump(c, spec.resolved[c]);
                } else {
                    animator_.animateTo(c, spec.resolved[c], spec.timing);
                }
            } else if (looping_) {
                animator_.loop(c, kRestValues[c], spec.resolved[c], spec.timing);
            } else {
                // Only a starting loop is put at rest first; doing this for every tree would throw
                // a running loop back to its start.
                animator_.jump(c, kRestValues[c]);
                animator_.loop(c, kRestValues[c], spec.resolved[c], spec.timing);
            }
        }
        looping_ = true;
        return;
    }
    looping_ = false;
    if (first || !spec.animate) {
        animator_.jump(spec.resolved);
        return;
    }
    animator_.animateTo(spec.resolved, spec.timing);
    // While the style owned an opacity of 0.5 the animator stood at 1, so animating from there
    // would flash the node at full opacity. The jump follows animateTo, which covers the opacity
    // too.
    if (ownershipChanged) {
        // The style hands its opacity over (or takes it back) at once.
        animator_.jump(Channel::Opacity, spec.resolved.opacity);
    }
}

} // namespace ferro
