// Children for the flex layout without a display: a rigid box, a text that
// wraps (height for width), and a node framed by its own layout record (the
// real frame rules around a rigid or text content). Each counts how often it
// was asked.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "flex_container.h"
#include "node_frame.h"

namespace ferro::test {

// Always its own size, whatever it is offered.
struct RigidChild final : FlexChild {
    explicit RigidChild(Size s) : size(s) {}
    Size sizeThatFits(const Proposal &) override
    {
        ++calls;
        return size;
    }
    Size size;
    int calls = 0;
};

// One line of naturalWidth when the width allows, else as many lines as it
// takes; never wider than the offered width (at least 1 point).
struct TextChild final : FlexChild {
    TextChild(double natural, double line) : naturalWidth(natural), lineHeight(line) {}
    Size sizeThatFits(const Proposal &p) override
    {
        ++calls;
        const double w = p.width ? std::min(naturalWidth, std::max(*p.width, 1.0)) : naturalWidth;
        return {w, std::ceil(naturalWidth / w) * lineHeight};
    }
    double naturalWidth;
    double lineHeight;
    int calls = 0;
};

// A node's box: its layout's frame around a content child.
struct FramedChild final : FlexChild {
    FramedChild(const NodeLayout &layout, std::unique_ptr<FlexChild> inner, LayoutEnvironment env = {})
        : frame(resolveNodeFrame(&layout, env)), content(std::move(inner))
    {
    }
    Size sizeThatFits(const Proposal &p) override
    {
        ++calls;
        return nodeSizeThatFits(frame, p, *content);
    }
    NodeFrame frame;
    std::unique_ptr<FlexChild> content;
    int calls = 0;
};

inline NodePtr nodeWith(std::optional<NodeLayout> layout)
{
    return FerroUINode::make(1, "rect", std::move(layout), std::nullopt, GenericProps{}, 0, 0, {});
}

// Children, their nodes and the container's cache, kept together.
struct FlexFixture {
    FlexContainer container;
    std::vector<std::unique_ptr<FlexChild>> owned;
    std::vector<FlexChild *> children;
    CacheData cache;

    void add(std::unique_ptr<FlexChild> child, std::optional<NodeLayout> layout = std::nullopt)
    {
        children.push_back(child.get());
        owned.push_back(std::move(child));
        container.childNodes.push_back(nodeWith(std::move(layout)));
    }
    void build() { cache = container.makeCache(children.size()); }
    MeasureResult measure(const Proposal &p) { return container.sizeThatFits(p, children, cache); }
    Placement place(const Rect &bounds) { return container.placeSubviews(bounds, children, cache); }
};

} // namespace ferro::test
