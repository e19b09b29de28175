// The "text" element: one text leaf per text node (a label while the text
// is selectable), styled by the attribute list of its runs (rich text when
// a direct child is "text", else the node's own text). Colours follow the
// screen's scheme and the theme.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeTextContent(const FerroUINode &node);

// The widget showing a text node's text in its content widget (a text leaf
// or a label: read it through text_leaf.h), or null.
GtkWidget *textLabelOf(GtkWidget *contentWidget);

} // namespace ferro
