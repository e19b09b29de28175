// The bottom sheet's resting heights and where a drag ends, toolkit-free.
#pragma once

#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace ferro {

struct SheetDetent {
    enum class Kind { fraction, medium, large };
    Kind kind = Kind::fraction;
    double fraction = 0; // for Kind::fraction, 0 < fraction <= 1

    auto operator<=>(const SheetDetent &) const = default;
};

// "small", "medium", "large", "full" or a number in (0, 1], comma
// separated, blanks and case ignored; never empty (medium and large when
// nothing usable is given). Numbers are read locale-free, in any form of a
// floating-point number ("+0.5", ".5", "5e-1", "0x1p-1").
std::set<SheetDetent> resolveDetents(std::string_view text);

// The panel's height at a detent in a layer of that height: medium is half,
// large leaves 10 px of the layer above the panel.
double detentHeight(const SheetDetent &detent, double layerHeight);

// The heights of the detents, lowest first, without repeats.
std::vector<double> detentHeights(const std::set<SheetDetent> &detents, double layerHeight);

// Where a drag released at 'height' ends: the nearest detent's height, or
// none (dismiss) when it is more than 30 % below the lowest detent.
std::optional<double> settleSheet(const std::vector<double> &heights, double height);

} // namespace ferro
