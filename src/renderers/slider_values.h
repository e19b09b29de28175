// The slider's number rules, toolkit-free: the range a "min" and "max"
// give, snapping to min + k * step, the tolerance by which two values are
// the same, the value as it crosses the wire (a 32-bit float) and the text
// read to assistive technology.
#pragma once

#include <cstdint>
#include <string>

namespace ferro {

// A "max" below "min" collapses to min and the slider takes no input:
// never an inverted range.
struct SliderRange {
    double lower = 0, upper = 1;
    bool usable = true;
};
SliderRange sliderRange(double min, double max);

// The nearest allowed value: inside the range, and for a step above 0 the
// nearest min + k * step (the top end counts only when it is such a value
// or the nearest is past it). A NaN gives the lower end.
double snapSliderValue(double value, const SliderRange &range, double step);

// The value PHP receives and echoes: the 32-bit float nearest to it,
// widened again. Above 2,048 a 32-bit float is coarser than the tolerance,
// so the last sent value is kept in this form or PHP's echo of it would
// count as a new value.
inline double sliderWireValue(double value) { return double(float(value)); }

// More than 0.0001 apart (exactly 0.0001 is the same value).
bool sliderValuesDiffer(double a, double b);

// "%.2f" with a point, whatever the locale.
std::string sliderA11yValue(double value);

} // namespace ferro
