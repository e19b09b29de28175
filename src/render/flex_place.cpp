#include "flex_place.h"

#include "flex_absolute.h"
#include "flex_axis.h"
#include "flex_cross.h"
#include "flex_distribute.h"
#include "flex_justify.h"

namespace ferro {

namespace {

// The measurement for the bounds' own proposal. Reading whatever the latest
// measurement left behind would place the children at sizes made for some
// other proposal when the parent probed several. A miss is measured here
// and kept out of the size cache: placement writes nothing to it.
const SizeCacheEntry &boundsEntry(const FlexContainerRules &rules, const Rect &bounds, FlexChildren children,
                                  const CacheData &cache, std::vector<uint8_t> &counts, Placement &out,
                                  SizeCacheEntry &fresh)
{
    const Proposal proposal = Proposal::of(bounds.size());
    if (auto hit = cache.sizeCache.find(ProposalKey::of(proposal)); hit != cache.sizeCache.end()) {
        return hit->second;
    }
    MeasureCounter counter(children, counts);
    fresh = measureLine(rules, proposal, cache, counter);
    out.boundsMeasure = MeasureResult{fresh.size, false, counter.stats()};
    return fresh;
}

} // namespace

Placement placeFlex(const FlexContainerRules &rules, const Rect &bounds, FlexChildren children, CacheData &cache)
{
    Placement out;
    out.frames.resize(cache.childInfos.size());
    if (cache.flowIndices.empty() && cache.absoluteIndices.empty()) {
        return out;
    }
    const FlexAxis axis{rules.isRow()};
    const std::size_t n = cache.flowIndices.size();
    SizeCacheEntry fresh;
    const SizeCacheEntry *measured = n > 0
                                         ? &boundsEntry(rules, bounds, children, cache, cache.measureCounts, out, fresh)
                                         : nullptr;

    MeasureCounter counter(children, cache.measureCounts);
    const double mainAvail = axis.main(bounds.size());
    const double crossAvail = axis.cross(bounds.size());

    // Bases: as in measuring, but the bounds are always a bounded main axis,
    // so fill-sized children grow here.
    std::vector<FlowItem> items(n);
    double used = 0;
    double totalGrow = 0;
    double totalShrink = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const uint32_t i = cache.flowIndices[k];
        const ChildInfo &info = cache.childInfos[i];
        const double grow = effectiveGrow(info, axis, true);
        const double base = info.flexBasis >= 0 ? info.flexBasis
                                                : (grow > 0 ? 0.0 : axis.main(measured->idealSizes[k]));
        items[k] = FlowItem{i, grow, info.flexShrink, base};
        used += base + axis.mainMargin(info);
        totalGrow += grow;
        totalShrink += info.flexShrink;
    }
    const double gaps = rules.gap * static_cast<double>(n > 0 ? n - 1 : 0);
    distributeFreeSpace(mainAvail - used - gaps, totalGrow, totalShrink, items);

    // Each child answers with its width given. A child that does not grow is
    // never drawn smaller than that answer: shrinking a rigid child (or a
    // text below its wrapped height, in a column) would clip it.
    std::vector<double> stretchedCross(n);
    for (std::size_t k = 0; k < n; ++k) {
        FlowItem &item = items[k];
        const ChildInfo &info = cache.childInfos[item.child];
        const double width = axis.row ? item.length : crossAvail - axis.crossMargin(info);
        const Size size = counter.measure(item.child, Proposal{width, std::nullopt});
        stretchedCross[k] = axis.cross(size);
        if (item.grow == 0 && axis.main(size) > item.length) {
            item.length = axis.main(size);
        }
    }

    double taken = gaps;
    for (const FlowItem &item : items) {
        taken += item.length + axis.mainMargin(cache.childInfos[item.child]);
    }
    // Growers take all the room there is, so justification applies only to
    // lines without them.
    const double remaining = mainAvail - taken;
    const double justifyRoom = remaining > 0 && totalGrow <= 0 ? remaining : 0;
    const JustifyOffsets offsets = justifyOffsets(rules.justify, justifyRoom, n);

    double cursor = axis.mainStart(bounds) + offsets.start;
    for (std::size_t k = 0; k < n; ++k) {
        const FlowItem &item = items[k];
        const ChildInfo &info = cache.childInfos[item.child];
        const double mainLen = item.length;
        const double mainPos = cursor + axis.mainMarginBefore(info);
        CrossInput cross{
            .alignment = info.alignSelf >= 1 ? info.alignSelf : rules.align,
            .crossFill = axis.crossFill(info),
            .crossAvail = crossAvail,
            .crossStart = axis.crossStart(bounds),
            .crossMargin = axis.crossMargin(info),
            .crossMarginBefore = axis.crossMarginBefore(info),
            .stretchedCross = stretchedCross[k],
        };
        if (crossNeedsMeasure(cross.alignment, cross.crossFill)) {
            cross.measuredCross = axis.cross(counter.measure(item.child, axis.makeProposal(mainLen, std::nullopt)));
        }
        const CrossSpan span = crossSpan(cross);
        out.frames[item.child] = {axis.makeRect(mainPos, span.position, mainLen, span.length), true};
        cursor = mainPos + mainLen + axis.mainMarginAfter(info);
        if (k + 1 < n) {
            cursor += rules.gap + offsets.spacing;
        }
    }

    for (uint32_t i : cache.absoluteIndices) {
        const ChildInfo &info = cache.childInfos[i];
        const Proposal proposal = absoluteProposal(info, bounds);
        const Size size = counter.measure(i, proposal);
        out.frames[i] = {absoluteFrame(info, bounds, proposal, size), true};
    }
    out.stats = counter.stats();
    return out;
}

} // namespace ferro
