// The flex layout as the node view uses it: the container's rules and its
// children's nodes, with the four operations of the framework's layout
// protocol. Each operation is one of the step functions; this only keeps
// them together.
#pragma once

#include "flex_cache.h"
#include "flex_measure.h"
#include "flex_place.h"
#include "node_model.h"

namespace ferro {

struct FlexContainer {
    FlexContainerRules rules;
    NodeList childNodes; // child view i takes its rules from node i

    CacheData makeCache(std::size_t childCount) const { return ferro::makeCache(childCount, childNodes); }
    // The whole cache is rebuilt, measurements included: they were made for
    // the old children and rules.
    void updateCache(CacheData &cache, std::size_t childCount) const { cache = makeCache(childCount); }
    MeasureResult sizeThatFits(const Proposal &proposal, FlexChildren children, CacheData &cache) const
    {
        return measureFlex(rules, proposal, children, cache);
    }
    Placement placeSubviews(const Rect &bounds, FlexChildren children, CacheData &cache) const
    {
        return placeFlex(rules, bounds, children, cache);
    }
};

// The container the node view builds for a node's children.
inline FlexContainer flexContainerFor(const FerroUINode &node)
{
    return FlexContainer{containerRulesFor(node), node.children()};
}

} // namespace ferro
