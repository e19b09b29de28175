// The benchmarks' 1,000-node screen: about 60 % text leaves, rows and
// columns alternating about 6 deep, every fifth node styled (background,
// radius 8, 1 px border). The node benchmark mounts it as widgets, the
// web-view benchmark loads the same screen as HTML.
#pragma once

#include <cstdio>
#include <string>

#include "node_tree.h"

namespace ferro::bench {

struct TreeShape {
    int leaves = 0, styled = 0, containers = 0;
    uint32_t nextId = 1;
};

inline NodeStyle benchStyle()
{
    NodeStyle s = test::background(0xFFDDEEFF);
    s.borderRadius = 8;
    s.borderWidth = 1;
    s.borderColor = static_cast<int32_t>(0xFF336699);
    return s;
}

// Four children per container at the top levels, three below.
inline NodePtr buildLevel(TreeShape &shape, int level, int &budget)
{
    const uint32_t id = shape.nextId++;
    --budget;
    std::optional<NodeStyle> style;
    if (id % 5 == 0) {
        style = benchStyle();
        ++shape.styled;
    }
    if (level >= 5 || budget <= 0) {
        ++shape.leaves;
        return test::node(id, "text", std::nullopt, {}, style,
                          GenericProps({{"text", PropValue("Item " + std::to_string(id))}}));
    }
    ++shape.containers;
    NodeList children;
    const int n = level < 2 ? 4 : 3;
    for (int i = 0; i < n && budget > 0; ++i) {
        children.push_back(buildLevel(shape, level + 1, budget));
    }
    NodeLayout l;
    l.gap = 4;
    l.paddingTop = l.paddingLeft = 2;
    return test::node(id, level % 2 ? "row" : "column", l, std::move(children), style);
}

inline NodePtr thousandNodeTree(TreeShape &shape)
{
    int budget = 1000;
    NodeList top;
    const uint32_t rootId = shape.nextId++;
    --budget;
    while (budget > 0) {
        top.push_back(buildLevel(shape, 1, budget));
    }
    ++shape.containers;
    NodeLayout rootLayout;
    rootLayout.gap = 4;
    return test::node(rootId, "column", rootLayout, top);
}

// The same screen as HTML: flex boxes with the same gaps, padding and
// styles, text leaves as spans.
inline void appendHtml(const FerroUINode &n, std::string &out)
{
    std::string css;
    if (n.layout) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "gap:%gpx;padding:%gpx 0 0 %gpx;", n.layout->gap, n.layout->paddingTop,
                      n.layout->paddingLeft);
        css += buf;
    }
    if (n.style) {
        css += "background:#ddeeff;border-radius:8px;border:1px solid #336699;";
    }
    if (n.children().empty()) {
        out += "<span style=\"" + css + "\">" + n.props.getString("text") + "</span>";
        return;
    }
    out += std::string("<div style=\"display:flex;flex-direction:") + (n.type == "row" ? "row" : "column") + ";" + css +
           "\">";
    for (const NodePtr &c : n.children()) {
        appendHtml(*c, out);
    }
    out += "</div>";
}

} // namespace ferro::bench
