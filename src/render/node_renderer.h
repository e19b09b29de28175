// What a renderer gives the node widget: the content of one node (a GTK
// leaf widget the node widget lays out and clips), updated in place while
// the node keeps its id and type. The registry maps type names to routines
// that make one; a type without a routine (one PHP invents) draws the flex
// container of its children.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "flex_types.h"
#include "node_model.h"
#include "renderer_registry.h"
#include "theme_tokens.h"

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
    // Takes the whole width proposed to it (text that sits at the leading,
    // centre or trailing side of its frame) rather than its natural width.
    virtual bool fillsProposedWidth() const { return false; }
    // Laid-out text (a label inside the leaf): as tall at any width past its
    // natural one as at that width, so its measures are shared.
    virtual bool measuresAsText() const { return false; }
    // A size of its own for a proposal (a shape takes what it is offered);
    // none: GTK measures the widget.
    virtual std::optional<Size> sizeThatFits(const Proposal &) const { return std::nullopt; }
    // Content that adds gestures to its node's widget (a gesture area): the
    // node is hit anywhere in its frame, transparent parts included.
    virtual bool hitsWholeFrame() const { return false; }
    // For a leaf widget that does not take the pointer itself (a shape):
    // whether it draws at (x, y) of its own width by height, so that its
    // node takes the pointer there.
    virtual bool drawsAt(double /*x*/, double /*y*/, double /*width*/, double /*height*/) const { return false; }
    // The widget is in its node widget now (before the node's children are
    // mounted): content that places the children itself hands its host
    // widget to the owner here (NodeView::hostChildren).
    virtual void attached(NodeView &) {}
    // The scheme the screen draws in: once when mounted, then on every
    // change (colours that live in the widget's own state are set again).
    virtual void colorSchemeChanged(ColorScheme) {}
    // Content without a leaf widget that leaves the node view to draw and
    // lay out the node's children (as its flex container) and adds its own
    // handling to the node's widget instead (a gesture area).
    virtual bool hostsChildren() const { return false; }
    virtual void attach(GtkWidget * /*nodeWidget*/) {}
};

using NodeRendererRoutine = std::function<std::unique_ptr<NodeContent>(const FerroUINode &)>;
using NodeRendererRegistry = RendererRegistry<NodeRendererRoutine>;

// Content that draws nothing and takes no space (a tab of a tab row, a
// radio of a radio group: a parent or a root host reads the node instead).
NodeRendererRoutine emptyRendererRoutine();
// Content that leaves the node view to lay the node's children out as its
// container (the flex container, or the container layout registered for
// the type): "column", "row", "canvas", "stack".
NodeRendererRoutine childContainerRoutine();

// The node modifiers' slots (content transition, animation, gestures, press
// feedback) and the text-scale setting, installed once however often it is
// called. The start-up registration calls it; a tree renderer made without
// it (a test, a benchmark) calls it too.
void installNodeModifiers();

// A layout of a node's children other than the flex container, for a type
// that has no content routine (its children are node views as usual): the
// i-th child belongs to the i-th node. 'place' gives one frame per child,
// relative to the bounds' origin as the bounds are.
struct ContainerLayout {
    std::function<Size(const Proposal &, FlexChildren, const NodeList &)> sizeThatFits;
    std::function<std::vector<Rect>(const Rect &, FlexChildren, const NodeList &)> place;
};
// A type already present gets the new layout. Main thread, at start-up.
void registerContainerLayout(std::string_view type, ContainerLayout layout);
// The layout registered for the type, or null.
const ContainerLayout *containerLayoutFor(std::string_view type);

} // namespace ferro
