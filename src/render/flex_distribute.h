// Resolving flexible lengths: hands free main-axis space to the growing
// children, or takes an overflow from the shrinking ones. Shared by the
// measuring and the placement pass, which differ only in what they do next.
#pragma once

#include <cstdint>
#include <span>

namespace ferro {

// One flow child on the line: its grow factor (already effective), its
// shrink factor, and its main length so far.
struct FlowItem {
    uint32_t child = 0;
    double grow = 0;
    double shrink = 0;
    double length = 0;
};

enum class Distribution { none, grew, shrank };

// free > 0 with growers: each grower gets free x grow / totalGrow.
// free < 0 with a positive plain sum of shrink factors: the overflow is
// taken in proportion to shrink x length (a large child gives up more),
// never below 0. A line whose shrinkers all have length 0 reports 'shrank'
// and keeps its lengths, so callers still re-measure the shrinkers.
Distribution distributeFreeSpace(double free, double totalGrow, double totalShrink, std::span<FlowItem> items);

} // namespace ferro
