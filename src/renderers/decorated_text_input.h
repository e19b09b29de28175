// "filled_text_input" and "outlined_text_input": a label, a box (filled
// with an indicator line, or stroked) holding icons, prefix, the text field
// (text_field.h), suffix and a spinner, and a supporting or error text.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeFilledTextInputContent(const FerroUINode &node);
std::unique_ptr<NodeContent> makeOutlinedTextInputContent(const FerroUINode &node);

} // namespace ferro
