// A row or column of node views outside any node tree's own layout: the
// bar's title view, a bottom bar, the drawer's panel, the floating overlay's
// column. Each node is drawn at its ideal size for the strip's width (a
// column gives every node the whole width and its own height); nodes are
// kept by id and type across updates, like a container's children. The
// strip's nodes lay out against the strip's size. Main thread.
#pragma once

#include <gtk/gtk.h>

#include "node_model.h"
#include "theme_tokens.h"

namespace ferro {

class NodeView;

class NodeStrip {
public:
    // A new strip widget (floating reference); the strip lives as long as it.
    // A column's 'align' places each node across: FILL gives it the whole
    // width; CENTER proposes it the whole width and centres the width it
    // takes; START gives it its ideal width at the leading side. With
    // 'passesEmptyArea' the pointer reaches what lies below the strip
    // wherever no node is.
    static GtkWidget *create(GtkOrientation orientation, double spacing = 0, GtkAlign align = GTK_ALIGN_FILL,
                             bool passesEmptyArea = false);
    static NodeStrip *of(GtkWidget *widget);

    void setNodes(const NodeList &nodes);
    void setColorScheme(ColorScheme scheme);
    NodeView *view(std::size_t index) const;
    std::size_t size() const;

    struct Impl;

private:
    explicit NodeStrip(Impl *impl) : impl_(impl) {}
    Impl *impl_;
};

} // namespace ferro
