// The "text" element: one GtkLabel per text node, styled by the attribute
// list of its runs (rich text when a direct child is "text", else the
// node's own text). Colours follow the screen's scheme and the theme.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeTextContent(const FerroUINode &node);

// The label of a text node's content widget, or null.
GtkWidget *textLabelOf(GtkWidget *contentWidget);

} // namespace ferro
