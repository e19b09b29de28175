#include "animator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ferro {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A cubic bezier from (0,0) to (1,1) through (x1,y1) and (x2,y2): y at x.
double bezier(double x1, double y1, double x2, double y2, double x)
{
    const auto coord = [](double a, double b, double s) {
        // Bernstein form with the end points 0 and 1.
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    const auto slope = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * a + 6 * u * s * (b - a) + 3 * s * s * (1 - b);
    };
    // Newton from x itself; bisection where the slope is too flat.
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double dx = coord(x1, x2, s) - x;
        if (std::abs(dx) < 1e-9) {
            return coord(y1, y2, s);
        }
        const double d = slope(x1, x2, s);
        if (std::abs(d) < 1e-6) {
            break;
        }
        s = std::clamp(s - dx / d, 0.0, 1.0);
    }
    double lo = 0, hi = 1;
    s = x;
    for (int i = 0; i < 40; ++i) {
        const double cx = coord(x1, x2, s);
        if (std::abs(cx - x) < 1e-9) {
            break;
        }
        (cx < x ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return coord(y1, y2, s);
}

// Where a spring counts as settled: a thousandth of how far it had to go,
// so a 100 point move ends within a tenth of a point of its target.
double settleBand(double response, double y0, double v0)
{
    const double omega = kTwoPi / response;
    return std::max(1e-3 * std::max(std::abs(y0), std::abs(v0) / omega), 1e-6);
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace

Curve curveNamed(std::string_view name)
{
    if (name == "linear") {
        return Curve::Linear;
    }
    if (name == "ease-in") {
        return Curve::EaseIn;
    }
    if (name == "ease-out") {
        return Curve::EaseOut;
    }
    if (name == "spring") {
        return Curve::Spring;
    }
    return Curve::EaseInOut;
}

SpringState springAt(double response, double damping, double y0, double v0, double t)
{
    const double w = kTwoPi / response;
    if (damping < 1) {
        const double wd = w * std::sqrt(1 - damping * damping);
        const double a = y0;
        const double b = (v0 + damping * w * y0) / wd;
        const double e = std::exp(-damping * w * t);
        const double c = std::cos(wd * t), s = std::sin(wd * t);
        return {e * (a * c + b * s), e * ((b * wd - damping * w * a) * c - (a * wd + damping * w * b) * s)};
    }
    if (damping == 1) {
        const double a = y0;
        const double b = v0 + w * y0;
        const double e = std::exp(-w * t);
        return {(a + b * t) * e, (b - w * (a + b * t)) * e};
    }
    // Overdamped: two real roots.
    const double root = w * std::sqrt(damping * damping - 1);
    const double r1 = -damping * w + root, r2 = -damping * w - root;
    const double c2 = (v0 - r1 * y0) / (r2 - r1);
    const double c1 = y0 - c2;
    const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}

double curveProgress(Curve curve, double t, double damping)
{
    t = std::clamp(finiteOr(t, 1), 0.0, 1.0);
    switch (curve) {
    case Curve::Linear:
        return t;
    case Curve::EaseIn:
        return bezier(0.42, 0, 1, 1, t);
    case Curve::EaseOut:
        return bezier(0, 0, 0.58, 1, t);
    case Curve::EaseInOut:
        return bezier(0.42, 0, 0.58, 1, t);
    case Curve::Spring:
        // From 0 toward 1 over one response: the offset starts at -1.
        return 1 + springAt(1, damping, -1, 0, t).offset;
    }
    return t;
}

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
        return from_ + (to_ - from_) * curveProgress(timing_.curve, t / timing_.duration);
    case Mode::Spring: {
        if (t <= 0) {
            return from_;
        }
        const SpringState s = springAt(timing_.duration, timing_.damping, from_ - to_, v0_, t);
        const double band = settleBand(timing_.duration, from_ - to_, v0_);
        if (std::abs(s.offset) < band && std::abs(s.velocity) * timing_.duration < band * kTwoPi) {
            return to_;
        }
        return to_ + s.offset;
    }
    case Mode::Loop: {
        if (t <= 0) {
            return from_;
        }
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
    const double current = value(now);
    const double v = velocity(now);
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
        v0_ = std::isfinite(v) ? v : 0;
    } else {
        mode_ = Mode::Curve;
        v0_ = 0;
    }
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
        if (v.looping() || v.target() != to[c]) {
            v.animateTo(to[c], timing, t);
        }
    }
}

void Animator::loop(Channel c, double from, double to, const Timing &timing)
{
    AnimatedValue &v = channels_[std::size_t(c)];
    if (v.looping()) {
        v.retargetLoop(from, to);
    } else {
        v.loop(from, to, timing, now());
    }
}

} // namespace ferro
