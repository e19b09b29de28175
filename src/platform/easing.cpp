/*
 * Turns a time fraction into progress. curveProgress() first forces t into [0, 1], then evaluates
 * a polynomial, a bezier solved numerically for its curve parameter, or the closed-form spring of
 * springAt(). No function keeps state between calls.
 */
#include "easing.h"

#include <algorithm>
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
    // Each round moves s by the error over the slope. Ease-in-out at x = 0.5 has no error at s =
    // 0.5 and returns 0.5 at once; eight rounds without a hit also fall through to the bisection.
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
    // Halving works because x rises with s while x1 and x2 lie in [0, 1], as they do in the calls
    // below.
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
        // Solved so that the velocity at t = 0, b * wd - damping * w * a, comes out as v0.
        const double b = (v0 + damping * w * y0) / wd;
        const double e = std::exp(-damping * w * t);
        const double c = std::cos(wd * t), s = std::sin(wd * t);
        return {e * (a * c + b * s), e * ((b * wd - damping * w * a) * c - (a * wd + damping * w * b) * s)};
    }
    // Needs its own branch: at exactly 1 both other forms would divide by zero.
    if (damping == 1) {
        const double a = y0;
        const double b = v0 + w * y0;
        const double e = std::exp(-w * t);
        return {(a + b * t) * e, (b - w * (a + b * t)) * e};
    }
    // Overdamped: two real roots.
    const double root = w * std::sqrt(damping * damping - 1);
    // With a positive response both roots are negative, so both terms die away; c1 + c2 = y0 and
    // c1 * r1 + c2 * r2 = v0.
    const double r1 = -damping * w + root, r2 = -damping * w - root;
    const double c2 = (v0 - r1 * y0) / (r2 - r1);
    const double c1 = y0 - c2;
    const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}

double curveProgress(Curve curve, double t, double damping)
{
    // The fallback comes before the clamp, so even minus infinity counts as the end.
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
    // With damping 1, t = 1 gives about 0.986, so a caller that must land on 1 sets the end value
    // itself.
    case Curve::Spring:
        // From 0 toward 1 over one response: the offset starts at -1.
        return 1 + springAt(1, damping, -1, 0, t).offset;
    case Curve::CubicOut: {
        const double u = 1 - t;
        return 1 - u * u * u;
    }
    case Curve::QuadOut:
        return 1 - (1 - t) * (1 - t);
    case Curve::QuadInOut:
        return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    }
    return t;
}

} // namespace ferro
