// Screen-swap transitions as data: for a transition name, how the incoming
// screen is inserted, how the swap is animated, and what happens to the
// outgoing screen. The root view turns these into drawing; names compare
// exactly (case-sensitive), unknown names and no name take the defaults.
#pragma once

#include <optional>
#include <string_view>

namespace ferro {

struct ScreenAnimation {
    enum class Curve { EaseInOut, EaseOut, Linear };
    Curve curve = Curve::EaseInOut;
    double duration = 0; // seconds
    double delay = 0;    // seconds

    bool operator==(const ScreenAnimation &) const = default;
};

struct ScreenTransition {
    enum class Insertion {
        Identity,         // no insertion effect ("none")
        MoveFromTrailing, // slides in from the trailing edge
        MoveFromLeading,
        MoveFromBottom,
        Opacity,
        OpacityWithOffset, // fades in while moving by (offsetX, offsetY) into place
        Scale,             // scales up from 'scaleFrom', anchored at the centre
    };
    Insertion insertion = Insertion::Opacity;
    float offsetX = 0;
    float offsetY = 0;
    float scaleFrom = 1;
    // The removal is always the identity: the leaving screen does not
    // animate by itself (ScreenExitEffect does that).
    std::optional<ScreenAnimation> animation;

    bool operator==(const ScreenTransition &) const = default;
};

// How the outgoing screen looks while it leaves. Lengths in points.
struct ScreenExitEffect {
    float scale = 1; // about the centre
    float offsetX = 0;
    float offsetY = 0;
    float overlayOpacity = 0; // black veil, into the safe areas, not hit-testable
    float shadowOpacity = 0;  // black shadow
    float shadowRadius = 24;
    ScreenAnimation animation{ScreenAnimation::Curve::EaseOut, 0.5, 0}; // for changes of isExiting

    bool operator==(const ScreenExitEffect &) const = default;
};

ScreenTransition ferroScreenTransition(std::optional<std::string_view> name);
ScreenAnimation ferroScreenSwapAnimation(std::optional<std::string_view> name);

// The exit effect of a screen: only an exiting screen of "parallax_push"
// has one.
struct ScreenExitModifier {
    bool isExiting = false;
    std::optional<std::string_view> transition;

    bool isParallax() const { return isExiting && transition && *transition == "parallax_push"; }
    ScreenExitEffect effect() const;
};

} // namespace ferro
