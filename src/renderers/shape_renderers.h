// Spacer, divider, rect, circle and line: one plain widget each, drawn in
// the node style's colours. The line is 100 points long from the node's
// top-left corner, whatever its frame.
#pragma once

#include <memory>

#include "node_renderer.h"
#include "theme_tokens.h"

namespace ferro {

enum class ShapeKind { spacer, divider, rect, circle, line };

std::unique_ptr<NodeContent> makeShapeContent(ShapeKind kind, const FerroUINode &node);

// The separator colour of the platform, for dividers and lines without a
// colour of their own.
Argb separatorColor(ColorScheme scheme);

} // namespace ferro
