/*
 * Turns the room left on a line into a starting offset and extra spacing, which placeFlex adds to
 * its cursor.
 */
#include "flex_justify.h"

#include "flex_types.h"

namespace ferro {

JustifyOffsets justifyOffsets(int justify, double room, std::size_t count)
{
    // The negated test also catches NaN, which a plain room <= 0 would let through.
    if (!(room > 0) || count == 0) {
        return {};
    }
    const double n = static_cast<double>(count);
    switch (justify) {
    case JustifyContent::center:
        return {room / 2, 0};
    case JustifyContent::end:
        return {room, 0};
    case JustifyContent::spaceBetween:
        return count > 1 ? JustifyOffsets{0, room / (n - 1)} : JustifyOffsets{};
    case JustifyContent::spaceAround: {
        const double s = room / n;
        // Room 60 with three children gives s = 20: 10 before the first, 20 between neighbours, 10
        // left at the end.
        return {s / 2, s};
    }
    case JustifyContent::spaceEvenly: {
        const double s = room / (n + 1);
        return {s, s};
    }
    default:
        return {};
    }
}

} // namespace ferro
