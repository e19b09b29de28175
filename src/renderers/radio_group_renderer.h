// "radio_group": its direct "radio" children, reported by value with the
// group's id.
#pragma once

#include <memory>
#include <string>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeRadioGroupContent(const FerroUINode &node);

} // namespace ferro
