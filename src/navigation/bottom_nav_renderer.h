// "bottom_nav": a bottom navigation bar inside a screen's tree, one button
// per "bottom_nav_item" child with its icon, its label (by the bar's label
// visibility), a red capsule with the badge text or a news dot, and the
// active item in the active colour. A tap sends the item's press; the
// active item is always the one PHP published. "side_nav" draws nothing.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeBottomNavContent(const FerroUINode &node);
std::unique_ptr<NodeContent> makeSideNavContent(const FerroUINode &node);

// The icon block of a tab or an item: the icon with a badge capsule (text)
// or a dot at its top trailing corner. Shared with the tab bar.
GtkWidget *badgedIcon(const std::string &icon, int pixelSize, const std::optional<std::string> &badge);

} // namespace ferro
