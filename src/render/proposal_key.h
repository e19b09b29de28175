// The key under which the flex layout remembers a measurement: each proposed
// dimension in thousandths of a point, so that proposals that differ only by
// floating-point noise share one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "flex_types.h"

namespace ferro {

struct ProposalKey {
    std::optional<int64_t> width;
    std::optional<int64_t> height;

    // Absent stays absent, NaN is 0, v becomes v x 1000 truncated toward
    // zero; anything outside the signed 64-bit range (infinities included)
    // saturates to its end, so every double has a key.
    static std::optional<int64_t> encode(std::optional<double> dimension);
    static ProposalKey of(const Proposal &proposal) { return {encode(proposal.width), encode(proposal.height)}; }

    bool operator==(const ProposalKey &) const = default;
};

struct ProposalKeyHash {
    std::size_t operator()(const ProposalKey &key) const;
};

} // namespace ferro
