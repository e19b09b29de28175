// The "badge" element: a bold 12-point text in a capsule of the theme's
// variant colours (or a translucent material for glass, which GTK cannot
// blur), padded 6 by 2.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeBadgeContent(const FerroUINode &node);

} // namespace ferro
