/*
 * Prepares what the measuring and placement passes read: one rules record per child view, index
 * lists into those records, and the container's own rules. makeCache calls childInfoFor for each
 * view and sorts the view's index by display and position type. The size cache starts out empty
 * here and is filled by measureFlex.
 */
#include "flex_cache.h"

namespace ferro {

ChildInfo childInfoFor(const NodeLayout *layout)
{
    if (layout == nullptr) {
        return ChildInfo{};
    }
    const NodeLayout &l = *layout;
    return ChildInfo{
        .flexGrow = l.flexGrow,
        .flexShrink = l.flexShrink,
        .alignSelf = l.alignSelf,
        .marginTop = l.marginTop,
        .marginRight = l.marginRight,
        .marginBottom = l.marginBottom,
        .marginLeft = l.marginLeft,
        .positionType = l.positionType,
        .positionTop = l.positionTop,
        .positionRight = l.positionRight,
        .positionBottom = l.positionBottom,
        .positionLeft = l.positionLeft,
        .display = l.display,
        // Only a point basis counts; a percentage basis is not supported.
        .flexBasis = l.flexBasisMode == FRVN_BASIS_POINTS ? static_cast<double>(l.flexBasis) : -1.0,
        .widthFill = l.widthMode == FRVN_SIZE_FILL,
        .heightFill = l.heightMode == FRVN_SIZE_FILL,
    };
}

CacheData makeCache(std::size_t childCount, std::span<const NodePtr> childNodes)
{
    CacheData cache;
    cache.childInfos.reserve(childCount);
    cache.flowIndices.reserve(childCount);
    cache.measureCounts.assign(childCount, 0);
    for (std::size_t i = 0; i < childCount; ++i) {
        const NodeLayout *layout = nullptr;
        // Each test guards the next: index in range, node pointer set, layout present. If one
        // fails, layout stays null and childInfoFor returns the defaults.
        if (i < childNodes.size() && childNodes[i] && childNodes[i]->layout) {
            layout = &*childNodes[i]->layout;
        }
        ChildInfo info = childInfoFor(layout);
        if (info.display != Display::none) {
            (info.positionType == PositionType::absolute ? cache.absoluteIndices : cache.flowIndices)
                .push_back(static_cast<uint32_t>(i));
        }
        // Hidden children are stored too, so childInfos[i] stays matched to view i. With three
        // views and the middle one hidden, flowIndices holds 0 and 2 while childInfos has three
        // entries.
        cache.childInfos.push_back(info);
    }
    return cache;
}

FlexContainerRules containerRulesFor(const FerroUINode &node)
{
    FlexContainerRules rules;
    if (node.layout) {
        rules.direction = node.layout->flexDirection;
        rules.justify = node.layout->justifyContent;
        rules.align = node.layout->alignItems;
        rules.gap = node.layout->gap;
        rules.wrap = node.layout->flexWrap;
    }
    // Must follow the copy above, which would otherwise overwrite the row direction.
    if (node.type == "row") {
        rules.direction = FlexDirection::row;
    }
    return rules;
}

} // namespace ferro
