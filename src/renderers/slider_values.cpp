/*
 * Keeps the slider's numbers within bounds and turns them into text. The functions hold no state,
 * but snapSliderValue needs a range as sliderRange makes it, with the lower end not above the
 * upper, because it clamps to both.
 */
#include "slider_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ferro {

SliderRange sliderRange(double min, double max)
{
    if (!std::isfinite(min)) {
        min = 0;
    }
    if (!std::isfinite(max) || max < min) {
        // An infinite or NaN max collapses the range just as one below min does.
        return SliderRange{min, min, false};
    }
    return SliderRange{min, max, max > min};
}

double snapSliderValue(double value, const SliderRange &range, double step)
{
    if (std::isnan(value)) {
        return range.lower;
    }
    value = std::clamp(value, range.lower, range.upper);
    if (!(step > 0) || !std::isfinite(step)) {
        return value;
    }
    const double k = std::round((value - range.lower) / step);
    double snapped = range.lower + k * step;
    if (snapped > range.upper) {
        // From 0 to 10 with a step of 4, the value 10 rounds to the third step, 12, which is past
        // the top; rounding down instead gives 8.
        snapped = range.lower + std::floor((range.upper - range.lower) / step) * step;
    }
    return std::clamp(snapped, range.lower, range.upper);
}

bool sliderValuesDiffer(double a, double b) { return std::fabs(a - b) > 1e-4; }

std::string sliderA11yValue(double value)
{
    char out[64];
    const auto res = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc()) {
        return "0.00";
    }
    std::string text(out, res.ptr);
    // A small negative value such as -0.001 prints as "-0.00"; the sign is dropped.
    return text == "-0.00" ? "0.00" : text;
}

} // namespace ferro
