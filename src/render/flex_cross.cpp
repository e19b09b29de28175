/*
 * Settles one flow child's cross-axis length and position for placeFlex, which calls
 * crossNeedsMeasure first and fills measuredCross only when that returns true. The alignments
 * listed there must therefore match the cases in crossSpan that read measuredCross; otherwise a
 * case would work with its default of 0.
 */
#include "flex_cross.h"

#include <algorithm>

#include "flex_types.h"

namespace ferro {

bool crossNeedsMeasure(int alignment, bool crossFill)
{
    return !crossFill &&
           (alignment == AlignItems::start || alignment == AlignItems::center || alignment == AlignItems::end);
}

CrossSpan crossSpan(const CrossInput &in)
{
    const double room = in.crossAvail - in.crossMargin;
    if (in.crossFill) {
        return {room, in.crossStart + in.crossMarginBefore};
    }
    switch (in.alignment) {
    case AlignItems::start:
        return {std::min(in.measuredCross, room), in.crossStart + in.crossMarginBefore};
    case AlignItems::center: {
        const double len = std::min(in.measuredCross, room);
        // With crossStart 0, crossAvail 100 and len 40, the child starts at 30.
        return {len, in.crossStart + (in.crossAvail - len) / 2};
    }
    case AlignItems::end: {
        const double len = std::min(in.measuredCross, room);
        return {len, in.crossStart + in.crossAvail - len - in.crossMarginBefore};
    }
    default:
        return {in.stretchedCross, in.crossStart + in.crossMarginBefore};
    }
}

} // namespace ferro
