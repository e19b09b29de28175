/*
 * Makes layout numbers fit for GTK: unusable values become harmless ones, and rectangles become
 * whole pixels. pixelRect sanitizes first, then rounds the edges and takes lengths from the
 * rounded edges.
 */
#include "toolkit_boundary.h"

#include <cmath>
#include <limits>

#include "easing.h"

namespace ferro {

double sanitizeLength(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

Rect sanitizeRect(const Rect &r)
{
    return {finiteOr(r.x, 0), finiteOr(r.y, 0), sanitizeLength(r.width), sanitizeLength(r.height)};
}

Size sanitizeSize(const Size &s) { return {sanitizeLength(s.width), sanitizeLength(s.height)}; }

EdgeInsets sanitizeInsets(const EdgeInsets &e)
{
    return {sanitizeLength(e.top), sanitizeLength(e.right), sanitizeLength(e.bottom), sanitizeLength(e.left)};
}

double sanitizeOpacity(double v)
{
    // NaN fails both comparisons below and would be returned as it is.
    if (std::isnan(v)) {
        return 1;
    }
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

namespace {

// Rounds to the nearest int, saturating at the int range.
int roundToInt(double v)
{
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
    const double r = std::round(v);
    // Compared before the cast, since converting a double outside the int range is undefined. An
    // infinite sum of position and length saturates here too.
    if (r <= lo) {
        return std::numeric_limits<int>::min();
    }
    if (r >= hi) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(r);
}

} // namespace

PixelRect pixelRect(const Rect &raw)
{
    const Rect r = sanitizeRect(raw);
    const int x0 = roundToInt(r.x);
    const int y0 = roundToInt(r.y);
    // With x 0.4 and width 1.2 the edges round to 0 and 2, so the width is 2 and a neighbour at
    // 1.6 starts at 2; rounding the width alone would give 1 and leave a gap.
    const int x1 = roundToInt(r.x + r.width);
    const int y1 = roundToInt(r.y + r.height);
    // Saturated edges could make the difference overflow; compute wide.
    auto len = [](int a, int b) {
        const int64_t d = static_cast<int64_t>(b) - a;
        return static_cast<int>(d > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                    : (d < 0 ? 0 : d));
    };
    return {x0, y0, len(x0, x1), len(y0, y1)};
}

} // namespace ferro
