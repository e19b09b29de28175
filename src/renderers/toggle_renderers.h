// The boolean controls. "toggle": a switch with its title (the "label"),
// tinted with the theme's primary colour, that reports every change of its
// value, adopted ones included (toggle-change events). "checkbox": a box
// symbol and an optional label in a flat button of at least 44 x 44 that
// reports only the user's taps (checkbox-change events) and is drawn at
// half opacity while disabled. Both keep their value in step with PHP
// through the controls' synchronisation core.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeToggleContent(const FerroUINode &node);
std::unique_ptr<NodeContent> makeCheckboxContent(const FerroUINode &node);

} // namespace ferro
