// Asks a child for its size and counts the question, per child and per pass,
// so benchmarks and tests can hold the layout to its two-per-pass promise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "flex_types.h"

namespace ferro {

class MeasureCounter {
public:
    MeasureCounter(FlexChildren children, std::vector<uint8_t> &counts) : children_(children), counts_(counts)
    {
        counts_.assign(children.size(), 0);
    }

    Size measure(uint32_t child, const Proposal &proposal)
    {
        ++stats_.measurements;
        uint8_t &n = counts_[child];
        if (n < UINT8_MAX) {
            ++n;
        }
        stats_.maxPerChild = std::max<uint32_t>(stats_.maxPerChild, n);
        return children_[child]->sizeThatFits(proposal);
    }

    const PassStats &stats() const { return stats_; }

private:
    FlexChildren children_;
    std::vector<uint8_t> &counts_;
    PassStats stats_;
};

} // namespace ferro
