#include "flex_distribute.h"

#include <algorithm>

namespace ferro {

Distribution distributeFreeSpace(double free, double totalGrow, double totalShrink, std::span<FlowItem> items)
{
    if (free > 0 && totalGrow > 0) {
        for (FlowItem &item : items) {
            if (item.grow > 0) {
                item.length += free * item.grow / totalGrow;
            }
        }
        return Distribution::grew;
    }
    // The decision uses the plain sum of shrink factors; the share uses the
    // weighted one, so that a child shrinks in proportion to its size.
    if (free < 0 && totalShrink > 0) {
        double weighted = 0;
        for (const FlowItem &item : items) {
            if (item.shrink > 0) {
                weighted += item.shrink * item.length;
            }
        }
        if (weighted > 0) {
            for (FlowItem &item : items) {
                if (item.shrink > 0) {
                    double amount = -free * (item.shrink * item.length / weighted);
                    item.length = std::max(0.0, item.length - amount);
                }
            }
        }
        return Distribution::shrank;
    }
    return Distribution::none;
}

} // namespace ferro
