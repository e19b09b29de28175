// The flex layout's cache: the children's rules sorted into flow and
// absolute children, and the measurements already made, by proposal. It lives
// between the framework's calls and is rebuilt whenever the children or their
// rules change, so it never answers for other children.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "flex_types.h"
#include "node_model.h"
#include "proposal_key.h"

namespace ferro {

// One measurement: the container's size for a proposal, and the sizes its
// flow children reported in that pass (by flow position). Placement reads
// the sizes of the entry for its own bounds, so it never mixes measurements
// made for another proposal.
struct SizeCacheEntry {
    Size size;
    std::vector<Size> idealSizes;
};

struct CacheData {
    std::vector<ChildInfo> childInfos;
    std::vector<uint32_t> flowIndices;
    std::vector<uint32_t> absoluteIndices;
    ProposalMap<SizeCacheEntry> sizeCache;
    // Scratch for counting measurements per child in one pass.
    std::vector<uint8_t> measureCounts;
};

// The rules of a child with the given layout (none: all defaults).
ChildInfo childInfoFor(const NodeLayout *layout);

// Child view i takes its rules from childNodes[i]; views past the end of the
// list, and nodes without a layout, take the defaults. display none is in
// neither list (it takes no space); position type absolute goes apart; every
// other code counts as flex and relative.
CacheData makeCache(std::size_t childCount, std::span<const NodePtr> childNodes);

// The container rules the node view gives a node's children: a "row" node is
// a row whatever its direction; without a layout column, start, stretch, no
// gap.
FlexContainerRules containerRulesFor(const FerroUINode &node);

} // namespace ferro
