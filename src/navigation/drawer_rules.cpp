/*
 * Stateless arithmetic for a sideways panel, with travel counted positive toward open. The two
 * drag functions turn pointer travel into a drag offset, offset() adds it to the resting position,
 * and the settle functions pick the final state at release.
 */
#include "drawer_rules.h"

#include <algorithm>
#include <cmath>

namespace ferro {

DrawerMode DrawerRules::mode(std::string_view prop)
{
    return prop == "reveal" ? DrawerMode::reveal : DrawerMode::modal;
}

double DrawerRules::width(double widthProp, double containerWidth, double containerHeight)
{
    // A prop of 0.9 truncates to 0 and falls through to the container's share: 1000 by 600 gives
    // 400, 600 by 1000 gives 510.
    const double whole = std::trunc(widthProp);
    if (whole > 0) {
        return whole;
    }
    const bool landscape = containerHeight < containerWidth;
    return containerWidth * (landscape ? 0.40 : 0.85);
}

double DrawerRules::offset(bool isOpen, double dragOffset, double width)
{
    const double base = isOpen ? width : 0;
    return std::max(0.0, std::min(width, base + dragOffset));
}

double DrawerRules::progress(double offset, double width) { return width > 0 ? offset / width : 0; }

std::optional<double> DrawerRules::openingDragOffset(bool isOpen, double startX, double translationX, double width)
{
    // The negated comparisons also turn away NaN.
    if (isOpen || !(startX < kStartZoneWidth) || !(translationX > 0)) {
        return std::nullopt;
    }
    return std::min(translationX, width);
}

std::optional<double> DrawerRules::closingDragOffset(bool isOpen, double translationX, double width)
{
    if (!isOpen || !(translationX < 0)) {
        return std::nullopt;
    }
    return std::max(translationX, -width);
}

bool DrawerRules::settleOpen(double translationX, double rest, double width)
{
    // At width 300, a travel of 100 opens and 80 does not, unless the rest passes 300.
    return translationX > kDistanceShare * width || rest > kFlickDistance;
}

bool DrawerRules::settleCloseStaysOpen(double translationX, double rest, double width)
{
    const bool closes = std::fabs(translationX) > kDistanceShare * width || rest < -kFlickDistance;
    return !closes;
}

} // namespace ferro
