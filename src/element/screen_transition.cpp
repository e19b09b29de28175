/*
 * Maps a transition name to plain data by exact string comparison: one lookup for how the new
 * screen enters, one for how the swap is timed, one for how the old screen looks while leaving.
 * They share no table, so a new name must be added to each lookup where the default does not suit
 * it.
 */
#include "screen_transition.h"

namespace ferro {

namespace {

using Curve = ScreenAnimation::Curve;
using Insertion = ScreenTransition::Insertion;

ScreenTransition make(Insertion insertion, ScreenAnimation animation)
{
    ScreenTransition t;
    t.insertion = insertion;
    t.animation = animation;
    return t;
}

} // namespace

ScreenTransition ferroScreenTransition(std::optional<std::string_view> name)
{
    const std::string_view n = name.value_or("");
    if (name) {
        if (n == "slide_from_right") return make(Insertion::MoveFromTrailing, {Curve::EaseInOut, 0.25, 0});
        if (n == "slide_from_left") return make(Insertion::MoveFromLeading, {Curve::EaseInOut, 0.25, 0});
        if (n == "slide_from_bottom") return make(Insertion::MoveFromBottom, {Curve::EaseInOut, 0.25, 0});
        if (n == "fade") return make(Insertion::Opacity, {Curve::EaseInOut, 0.3, 0});
        if (n == "fade_from_bottom") {
            ScreenTransition t = make(Insertion::OpacityWithOffset, {Curve::EaseOut, 0.3, 0});
            t.offsetY = 96;
            return t;
        }
        if (n == "scale_from_center") {
            ScreenTransition t = make(Insertion::Scale, {Curve::EaseInOut, 0.3, 0});
            t.scaleFrom = 0.1f;
            return t;
        }
        if (n == "parallax_push") return make(Insertion::MoveFromTrailing, {Curve::EaseInOut, 0.55, 0.15});
        if (n == "none") {
            ScreenTransition t;
            t.insertion = Insertion::Identity;
            return t; // no attached animation
        }
    }
    return make(Insertion::Opacity, {Curve::EaseInOut, 0.3, 0});
}

// The slide names fall through to 0.25 s, the length of their insertions. A missing or unknown
// name also gets 0.25 s, though its insertion fades for 0.3 s. For parallax_push the swap ends at
// 0.1 + 0.4 = 0.5 s, its insertion at 0.15 + 0.55 = 0.7 s.
ScreenAnimation ferroScreenSwapAnimation(std::optional<std::string_view> name)
{
    if (name) {
        const std::string_view n = *name;
        if (n == "parallax_push") return {Curve::EaseInOut, 0.4, 0.1};
        if (n == "none") return {Curve::Linear, 0, 0};
        if (n == "fade" || n == "fade_from_bottom" || n == "scale_from_center") return {Curve::EaseInOut, 0.3, 0};
    }
    return {Curve::EaseInOut, 0.25, 0};
}

ScreenExitEffect ScreenExitModifier::effect() const
{
    ScreenExitEffect e;
    // Any other case returns the defaults, which leave the screen unscaled, unmoved and without
    // veil or shadow.
    if (isParallax()) {
        e.scale = 0.88f;
        e.offsetX = -120;
        e.overlayOpacity = 0.4f;
        e.shadowOpacity = 0.35f;
    }
    return e;
}

} // namespace ferro
