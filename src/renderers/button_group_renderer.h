// "button_group": a segmented row of "options", reported by index.
#pragma once

#include <memory>
#include <string>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeButtonGroupContent(const FerroUINode &node);

} // namespace ferro
