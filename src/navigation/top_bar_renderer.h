// "top_bar": an app bar inside a screen's tree. A title with an optional
// subtitle, a back button that sends one system-back event per press, and
// an icon button per "top_bar_action" child that sends its press; colours,
// font and an elevation rule from the node. Rebuilt from the node on every
// change; it keeps no state.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeTopBarContent(const FerroUINode &node);

} // namespace ferro
