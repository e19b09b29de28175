/*
 * Computes where animated numbers stand at a given time, from stored ends, start time and timing
 * alone. No frame steps them, so reads change nothing and may skip or repeat moments. Starting a
 * move first samples the current value and velocity, which become the new start. An Animator
 * applies this to its channels, passing them a time read from its clock.
 */
#include "animator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ferro {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Where a spring counts as settled: a thousandth of how far it had to go,
// so a 100 point move ends within a tenth of a point of its target.
double settleBand(double response, double y0, double v0)
{
    // Dividing a speed by omega turns it into a distance, so a spring started by velocity alone
    // gets a sensible band: response 0.5 and speed 1000 give about 80 points, hence a band near
    // 0.08. The 1e-6 floor keeps the band above zero.
    const double omega = kTwoPi / response;
    return std::max(1e-3 * std::max(std::abs(y0), std::abs(v0) / omega), 1e-6);
}

} // namespace

double AnimatedValue::value(double now) const
{
    const double t = elapsed(now);
    switch (mode_) {
    case Mode::Still:
        return to_;
    case Mode::Curve:
        if (t <= 0) {
            return from_;
        }
        if (t >= timing_.duration) {
            return to_;
        }
        return tween(from_, to_, t / timing_.duration, timing_.curve);
    case Mode::Spring: {
        if (t <= 0) {
            return from_;
        }
        // Offsets are relative to the target: going from 0 to 100 starts at -100.
        const SpringState s = springAt(timing_.duration, timing_.damping, from_ - to_, v0_, t);
        const double band = settleBand(timing_.duration, from_ - to_, v0_);
        // Both tests are needed, since a spring crossing its target has almost no offset but still
        // moves. Returning to_ exactly lets running() compare for equality.
        if (std::abs(s.offset) < band && std::abs(s.velocity) * timing_.duration < band * kTwoPi) {
            return to_;
        }
        return to_ + s.offset;
    }
    case Mode::Loop: {
        if (t <= 0) {
            return from_;
        }
        // With duration 2 and t 2.5, legs is 1.25: leg 1 runs backwards, so the curve is read at
        // 0.75.
        const double legs = t / timing_.duration;
        const double leg = std::floor(legs);
        const double within = legs - leg;
        // Every other leg plays the curve backwards, so the ends meet.
        const bool back = std::fmod(leg, 2) != 0;
        const double p = curveProgress(timing_.curve, back ? 1 - within : within, timing_.damping);
        return from_ + (to_ - from_) * p;
    }
    }
    return to_;
}

double AnimatedValue::velocity(double now) const
{
    if (mode_ == Mode::Still) {
        return 0;
    }
    if (mode_ == Mode::Spring) {
        const double t = elapsed(now);
        if (t <= 0) {
            // The value rests during the delay, but the stored velocity is reported so that
            // another retarget then still inherits it.
            return v0_;
        }
        if (!running(now)) {
            return 0;
        }
        return springAt(timing_.duration, timing_.damping, from_ - to_, v0_, t).velocity;
    }
    // Curves and loops: a central difference over a millisecond.
    constexpr double h = 5e-4;
    return (value(now + h) - value(now - h)) / (2 * h);
}

bool AnimatedValue::running(double now) const
{
    switch (mode_) {
    case Mode::Still:
        return false;
    case Mode::Curve:
        return elapsed(now) < timing_.duration;
    case Mode::Spring: {
        const double t = elapsed(now);
        // A spring driven only by velocity starts on its target, so the comparison below would
        // call it finished before it moved.
        if (t <= 0) {
            return true;
        }
        return value(now) != to_;
    }
    case Mode::Loop:
        return from_ != to_;
    }
    return false;
}

void AnimatedValue::jump(double v)
{
    mode_ = Mode::Still;
    from_ = to_ = finiteOr(v, 0);
    v0_ = 0;
}

void AnimatedValue::animateTo(double target, const Timing &timing, double now)
{
    target = finiteOr(target, 0);
    // Sample both before any member changes, because they are computed from the old motion.
    const double current = value(now);
    const double v = velocity(now);
    // The negated comparison also catches NaN; value() divides by the duration.
    if (!(timing.duration > 0) || !std::isfinite(timing.duration)) {
        jump(target);
        return;
    }
    timing_ = timing;
    timing_.delay = std::max(0.0, finiteOr(timing.delay, 0));
    from_ = current;
    to_ = target;
    start_ = now + timing_.delay;
    if (timing.curve == Curve::Spring) {
        mode_ = Mode::Spring;
        v0_ = finiteOr(v, 0);
    } else {
        mode_ = Mode::Curve;
        v0_ = 0;
    }
    // A spring with velocity left must still swing out and return, even when it is already on its
    // target.
    if (current == target && (mode_ != Mode::Spring || v0_ == 0)) {
        jump(target); // nowhere to go
    }
}

void AnimatedValue::loop(double from, double to, const Timing &timing, double now)
{
    if (!(timing.duration > 0) || !std::isfinite(timing.duration)) {
        jump(to);
        return;
    }
    mode_ = Mode::Loop;
    timing_ = timing;
    timing_.delay = std::max(0.0, finiteOr(timing.delay, 0));
    from_ = finiteOr(from, 0);
    to_ = finiteOr(to, 0);
    v0_ = 0;
    start_ = now + timing_.delay;
}

void AnimatedValue::retargetLoop(double from, double to)
{
    // Phase depends on start_ and timing_, which stay untouched; the value itself may jump.
    from_ = finiteOr(from, 0);
    to_ = finiteOr(to, 0);
}

double &AnimatableSnapshot::operator[](Channel c)
{
    switch (c) {
    case Channel::Opacity:
        return opacity;
    case Channel::TranslateX:
        return translateX;
    case Channel::TranslateY:
        return translateY;
    case Channel::Scale:
        return scale;
    case Channel::Rotate:
        break;
    }
    return rotate;
}

double AnimatableSnapshot::operator[](Channel c) const { return const_cast<AnimatableSnapshot &>(*this)[c]; }

namespace {
// A new channel must be added here, to kChannels and to the switch above.
constexpr std::array<Channel, kChannels> kAll{Channel::Opacity, Channel::TranslateX, Channel::TranslateY,
                                              Channel::Scale, Channel::Rotate};
}

AnimatableSnapshot Animator::values() const
{
    const double t = now();
    AnimatableSnapshot s;
    for (Channel c : kAll) {
        s[c] = channels_[std::size_t(c)].value(t);
    }
    return s;
}

AnimatableSnapshot Animator::targets() const
{
    AnimatableSnapshot s;
    for (Channel c : kAll) {
        s[c] = channels_[std::size_t(c)].target();
    }
    return s;
}

bool Animator::running() const
{
    const double t = now();
    return std::any_of(channels_.begin(), channels_.end(), [t](const AnimatedValue &v) { return v.running(t); });
}

void Animator::jump(const AnimatableSnapshot &to)
{
    for (Channel c : kAll) {
        channels_[std::size_t(c)].jump(to[c]);
    }
}

void Animator::animateTo(const AnimatableSnapshot &to, const Timing &timing)
{
    const double t = now();
    for (Channel c : kAll) {
        AnimatedValue &v = channels_[std::size_t(c)];
        // Channels already heading for the same target are not restarted. A loop's target is its
        // far end, so looping needs its own test.
        if (v.looping() || v.target() != to[c]) {
            v.animateTo(to[c], timing, t);
        }
    }
}

void Animator::loop(Channel c, double from, double to, const Timing &timing)
{
    AnimatedValue &v = channels_[std::size_t(c)];
    if (v.looping()) {
        // The timing passed in is ignored here.
        v.retargetLoop(from, to);
    } else {
        v.loop(from, to, timing, now());
    }
}

} // namespace ferro
