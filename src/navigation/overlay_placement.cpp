/*
 * Picks the overlay's clearance from its offset or the side's default.
 */
#include "overlay_placement.h"

#include <cmath>

namespace ferro {

double OverlayPlacement::clearance(double offsetProp, bool isTop)
{
    // 12.7 gives 12; 0.9 and -5 give the default.
    const double whole = std::trunc(offsetProp);
    if (whole > 0) {
        return whole;
    }
    return isTop ? kTopClearance : kBottomClearance;
}

} // namespace ferro
