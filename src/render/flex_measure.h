// The measuring pass: the container's size under a proposal, from its flow
// children's sizes, their bases and the grow/shrink rules.
#pragma once

#include "flex_cache.h"
#include "flex_counter.h"
#include "flex_types.h"

namespace ferro {

struct MeasureResult {
    Size size;
    bool fromCache = false;
    PassStats stats;
};

// sizeThatFits. Without flow children the container is the proposal (0 for
// an unspecified dimension) and nothing is measured or cached. Otherwise a
// proposal seen before (same key) answers from the size cache without
// asking the children; a new one runs measureLine and is remembered.
MeasureResult measureFlex(const FlexContainerRules &rules, const Proposal &proposal, FlexChildren children,
                          CacheData &cache);

// One measuring pass over the flow children, uncached. Each child is asked
// with only its cross dimension proposed (less its cross margins; nothing
// when the cross axis is unbounded), then growers or shrinkers once more at
// their resolved main length. Under a finite proposal the result fills it:
// main at least the proposed main, cross exactly the proposed cross.
SizeCacheEntry measureLine(const FlexContainerRules &rules, const Proposal &proposal, const CacheData &cache,
                           MeasureCounter &counter);

} // namespace ferro
