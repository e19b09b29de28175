// "chip": a capsule flipped by each tap.
#pragma once

#include <memory>
#include <string>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeChipContent(const FerroUINode &node);

} // namespace ferro
