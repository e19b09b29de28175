// The animations of node views, without a toolkit: values moving along the
// timing curves of easing.h, springs that keep their velocity when they
// are given a new target mid-flight, a delay before the start, and endless
// back-and-forth loops. Time is whatever clock the owner injects, in
// seconds, so tests drive it from tables; the widgets feed the frame clock.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "easing.h"

namespace ferro {

// How a change animates. A spring's duration is its response (the period
// of the undamped oscillation); damping 1 settles without overshoot.
struct Timing {
    Curve curve = Curve::EaseInOut;
    double duration = 0.6; // seconds
    double delay = 0;      // seconds, before the start (once for a loop)
    double damping = 1;    // springs only: the damping fraction
};

// One number that moves: still, heading for a target, or looping between
// two ends.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0) : from_(value), to_(value) {}

    double value(double now) const;
    double velocity(double now) const;
    double target() const { return to_; }
    bool running(double now) const;
    bool looping() const { return mode_ == Mode::Loop; }

    // Stands at v from now on.
    void jump(double v);
    // Moves from where it is now to 'target'. A spring keeps the velocity
    // it has; a curve starts again from the current value.
    void animateTo(double target, const Timing &timing, double now);
    // Runs from 'from' to 'to' and back, forever, starting after the delay.
    void loop(double from, double to, const Timing &timing, double now);
    // A running loop between new ends, keeping its phase.
    void retargetLoop(double from, double to);

private:
    enum class Mode { Still, Curve, Spring, Loop };
    // Seconds since the start, negative during the delay.
    double elapsed(double now) const { return now - start_; }

    Mode mode_ = Mode::Still;
    Timing timing_;
    double from_;
    double to_;
    double v0_ = 0; // springs: the velocity at the start
    double start_ = 0;
};

// The five values a node's animation drives.
enum class Channel { Opacity, TranslateX, TranslateY, Scale, Rotate };
inline constexpr std::size_t kChannels = 5;

struct AnimatableSnapshot {
    double opacity = 1;
    double translateX = 0;
    double translateY = 0;
    double scale = 1;
    double rotate = 0; // degrees

    double &operator[](Channel c);
    double operator[](Channel c) const;
    bool operator==(const AnimatableSnapshot &) const = default;
};

// A node's five values under one clock.
class Animator {
public:
    using Clock = std::function<double()>;
    explicit Animator(Clock clock) : clock_(std::move(clock)) {}

    double now() const { return clock_(); }
    AnimatableSnapshot values() const;
    AnimatableSnapshot targets() const;
    bool running() const;
    bool looping(Channel c) const { return channels_[std::size_t(c)].looping(); }

    void jump(const AnimatableSnapshot &to);
    // Each channel whose target differs heads for the new one (a loop on it
    // stops); the others keep what they do.
    void animateTo(const AnimatableSnapshot &to, const Timing &timing);
    void jump(Channel c, double v) { channels_[std::size_t(c)].jump(v); }
    void animateTo(Channel c, double v, const Timing &timing) { channels_[std::size_t(c)].animateTo(v, timing, now()); }
    // Loops the channel from 'from' to 'to'; a channel looping already keeps
    // its phase and takes the new ends.
    void loop(Channel c, double from, double to, const Timing &timing);

private:
    Clock clock_;
    std::array<AnimatedValue, kChannels> channels_{AnimatedValue(1), AnimatedValue(0), AnimatedValue(0),
                                                   AnimatedValue(1), AnimatedValue(0)};
};

} // namespace ferro
