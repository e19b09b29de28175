// "tab_row": a scrolling row of its "tab" children, reported by index.
#pragma once

#include <memory>
#include <string>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeTabRowContent(const FerroUINode &node);

// The accessible label a tab gets: its own "a11y_label"; none when it has
// a visible "label"; else its icon name with "_" and "-" read as spaces.
std::string tabA11yLabel(const FerroUINode &tab);

} // namespace ferro
