// Hand-built element trees for the node widget's tests and benchmark.
#pragma once

#include <optional>
#include <string>

#include "node_model.h"

namespace ferro::test {

// Short builders that set only the fields a test cares about, so a whole tree can be written as
// nested node() calls.
inline NodeLayout layout() { return NodeLayout{}; }

// A size of 0, a negative one or NaN fails the > 0 test and wraps: fixedSize(0, 50) is 50 high and
// wraps its width.
inline NodeLayout fixedSize(float w, float h)
{
    NodeLayout l;
    l.width = w;
    l.widthMode = w > 0 ? FRVN_SIZE_FIXED : FRVN_SIZE_WRAP;
    l.height = h;
    l.heightMode = h > 0 ? FRVN_SIZE_FIXED : FRVN_SIZE_WRAP;
    return l;
}

inline NodeStyle background(uint32_t argb)
{
    NodeStyle s;
    // Opaque colours such as 0xFFFF0000 exceed the int32_t range; the cast keeps their bits.
    s.bgColor = static_cast<int32_t>(argb);
    return s;
}

inline NodePtr node(uint32_t id, std::string type, std::optional<NodeLayout> l = std::nullopt, NodeList children = {},
                    std::optional<NodeStyle> style = std::nullopt, GenericProps props = {})
{
    return FerroUINode::make(id, std::move(type), l, style, std::move(props), 0, 0, std::move(children));
}

} // namespace ferro::test
