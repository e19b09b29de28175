// The key under which the flex layout remembers a measurement: each proposed
// dimension in thousandths of a point, so that proposals that differ only by
// floating-point noise share one entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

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

// Measurements by proposal. A node is asked at a handful of proposals
// between two invalidations, so a flat list searched in order beats a hash
// table, whose node per entry costs an allocation on every first layout.
// emplace may move every entry: hold no reference across it. Past kLimit
// entries (a size animated frame by frame) it starts again, so a search
// stays short.
template <typename Value>
class ProposalMap {
public:
    using Entry = std::pair<ProposalKey, Value>;
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    iterator find(const ProposalKey &key)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                return it;
            }
        }
        return entries_.end();
    }
    const_iterator find(const ProposalKey &key) const { return const_cast<ProposalMap *>(this)->find(key); }
    iterator end() { return entries_.end(); }
    const_iterator end() const { return entries_.end(); }
    // Adds key unless it is there; returns the entry and whether it is new.
    std::pair<iterator, bool> emplace(const ProposalKey &key, Value value)
    {
        if (auto it = find(key); it != end()) {
            return {it, false};
        }
        if (entries_.size() >= kLimit) {
            entries_.clear();
        }
        entries_.emplace_back(key, std::move(value));
        return {entries_.end() - 1, true};
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    static constexpr std::size_t kLimit = 64;

private:
    std::vector<Entry> entries_;
};

} // namespace ferro
