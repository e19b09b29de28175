#include "flex_measure.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "flex_axis.h"
#include "flex_distribute.h"

namespace ferro {

SizeCacheEntry measureLine(const FlexContainerRules &rules, const Proposal &proposal, const CacheData &cache,
                           MeasureCounter &counter)
{
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    const FlexAxis axis{rules.isRow()};
    const Size avail{proposal.width.value_or(unbounded), proposal.height.value_or(unbounded)};
    const double mainAvail = axis.main(avail);
    const double crossAvail = axis.cross(avail);
    const bool finiteMain = isFinite(mainAvail);
    const bool finiteCross = isFinite(crossAvail);
    const std::size_t n = cache.flowIndices.size();

    auto crossProposal = [&](const ChildInfo &info) -> std::optional<double> {
        if (!finiteCross) {
            return std::nullopt;
        }
        return crossAvail - axis.crossMargin(info);
    };

    SizeCacheEntry entry;
    entry.idealSizes.resize(n);
    std::vector<FlowItem> items(n);
    double totalMain = 0;
    double totalGrow = 0;
    double totalShrink = 0;
    double maxCross = 0;

    for (std::size_t k = 0; k < n; ++k) {
        const uint32_t i = cache.flowIndices[k];
        const ChildInfo &info = cache.childInfos[i];
        const double grow = effectiveGrow(info, axis, finiteMain);
        const std::optional<double> cross = crossProposal(info);
        // Only the cross dimension is offered: the main length is what the
        // child would like, before any growing or shrinking.
        const Size size = counter.measure(i, cross ? axis.makeProposal(std::nullopt, cross) : Proposal{});
        entry.idealSizes[k] = size;
        // A grower starts from nothing, also on an unbounded axis: it takes
        // only what is left over, so a grower in a scroll view adds just its
        // margins.
        const double basis = info.flexBasis >= 0 ? info.flexBasis : (grow > 0 ? 0.0 : axis.main(size));
        items[k] = FlowItem{i, grow, info.flexShrink, basis};
        totalMain += basis + axis.mainMargin(info);
        totalGrow += grow;
        totalShrink += info.flexShrink;
        maxCross = std::max(maxCross, axis.cross(size) + axis.crossMargin(info));
    }
    const double gaps = rules.gap * static_cast<double>(n > 0 ? n - 1 : 0);
    totalMain += gaps;

    if (finiteMain) {
        const Distribution d = distributeFreeSpace(mainAvail - totalMain, totalGrow, totalShrink, items);
        if (d != Distribution::none) {
            // The children whose length changed answer again at that length,
            // so their cross sizes (a wrapped text's height) follow it.
            for (std::size_t k = 0; k < n; ++k) {
                const FlowItem &item = items[k];
                if (!(d == Distribution::grew ? item.grow > 0 : item.shrink > 0)) {
                    continue;
                }
                const ChildInfo &info = cache.childInfos[item.child];
                const Size size = counter.measure(item.child, axis.makeProposal(item.length, crossProposal(info)));
                entry.idealSizes[k] = size;
                maxCross = std::max(maxCross, axis.cross(size) + axis.crossMargin(info));
            }
        }
        // Growing fills the room the line already counts; shrinking changes
        // what the line takes.
        if (d == Distribution::shrank) {
            totalMain = gaps;
            for (const FlowItem &item : items) {
                totalMain += item.length + axis.mainMargin(cache.childInfos[item.child]);
            }
        }
    }

    const double mainLen = finiteMain ? std::max(mainAvail, totalMain) : totalMain;
    const double crossLen = finiteCross ? crossAvail : maxCross;
    entry.size = axis.makeSize(mainLen, crossLen);
    return entry;
}

MeasureResult measureFlex(const FlexContainerRules &rules, const Proposal &proposal, FlexChildren children,
                          CacheData &cache)
{
    if (cache.flowIndices.empty()) {
        return {Size{proposal.width.value_or(0), proposal.height.value_or(0)}, false, {}};
    }
    const ProposalKey key = ProposalKey::of(proposal);
    if (auto hit = cache.sizeCache.find(key); hit != cache.sizeCache.end()) {
        return {hit->second.size, true, {}};
    }
    MeasureCounter counter(children, cache.measureCounts);
    SizeCacheEntry entry = measureLine(rules, proposal, cache, counter);
    const Size size = entry.size;
    cache.sizeCache.emplace(key, std::move(entry));
    return {size, false, counter.stats()};
}

} // namespace ferro
