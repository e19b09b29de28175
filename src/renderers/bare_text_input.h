// "bare_text_input": a text field (text_field.h) drawn alone; its size
// picks the text size, its colours the text and tint.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeBareTextInputContent(const FerroUINode &node);

} // namespace ferro
