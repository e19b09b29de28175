// What a renderer gives the node widget: the content of one node (a GTK
// leaf widget the node widget lays out and clips), updated in place while
// the node keeps its id and type. The registry maps type names to routines
// that make one; a type without a routine draws the flex container of its
// children.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

#include "flex_types.h"
#include "node_model.h"
#include "renderer_registry.h"

namespace ferro {

class NodeView;

class NodeContent {
public:
    virtual ~NodeContent() = default;
    // The leaf widget, or null for content that draws nothing and takes no
    // space. Owned by the node widget once handed over.
    virtual GtkWidget *widget() = 0;
    // The same id and type with new fields: change the widget in place.
    virtual void update(const FerroUINode &node) = 0;
    // A size of its own for a proposal (a shape takes what it is offered);
    // none: GTK measures the widget.
    virtual std::optional<Size> sizeThatFits(const Proposal &) const { return std::nullopt; }
    // The widget is in its node widget now (before the node's children are
    // mounted): content that places the children itself hands its host
    // widget to the owner here (NodeView::hostChildren).
    virtual void attached(NodeView &) {}
};

using NodeRendererRoutine = std::function<std::unique_ptr<NodeContent>(const FerroUINode &)>;
using NodeRendererRegistry = RendererRegistry<NodeRendererRoutine>;

// Fills the shared registry from the element-type table, once: types that
// draw nothing get empty content; every other type draws the flex container
// until its renderer is registered (a later register replaces).
void registerBuiltInRenderers();

} // namespace ferro
