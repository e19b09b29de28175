// Timing curves and the damped spring, without a toolkit: the curves every
// animation of the app moves along (node animations, slides, fades, the
// toast, press feedback) and the one tween over them. Time is whatever
// clock the caller reads.
#pragma once

#include <cmath>
#include <string_view>

namespace ferro {

// Linear and the three cubic-bezier eases of CSS; the spring's step
// response; and the polynomial eases of the slides and fades: cubic out
// (1 - (1 - t)^3), quadratic out and quadratic in and out.
enum class Curve { Linear, EaseIn, EaseOut, EaseInOut, Spring, CubicOut, QuadOut, QuadInOut };

// "linear", "ease-in", "ease-out", "ease-in-out", "spring"; any other text
// eases in and out.
Curve curveNamed(std::string_view name);

// Progress along a timing curve at t in [0, 1] of its duration (clamped; not
// a number counts as the end); a spring's step response from rest, which
// need not reach 1 at t = 1.
double curveProgress(Curve curve, double t, double damping = 1);

// The value a tween from 'from' to 'to' along 'curve' has at t of its
// duration (clamped as above).
inline double tween(double from, double to, double t, Curve curve)
{
    return from + (to - from) * curveProgress(curve, t);
}

// A damped spring toward 0 from offset y0 with velocity v0: offset and
// velocity after t seconds. 'response' is the period of the undamped
// oscillation; damping 1 settles without overshoot.
struct SpringState {
    double offset = 0;
    double velocity = 0;
};
SpringState springAt(double response, double damping, double y0, double v0, double t);

// v, or 'fallback' where v is not a finite number.
inline double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace ferro
