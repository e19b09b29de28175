// The "pressable" element: its children laid out as a column (the node's
// flex container). With "has_menu" true the whole rectangle opens a menu of
// its "top_bar_action" children on a click, or on Enter, Space or the Menu
// key while it has focus: a popover of flat buttons, a separator for a
// divider, the destructive entry red. Choosing an entry sends a press with
// that child's callback and id.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makePressableContent(const FerroUINode &node);

// For tests: the menu's popover of a pressable's content widget (null
// before it first opened, or without a menu), and opening it.
GtkWidget *pressableMenuOf(GtkWidget *contentWidget);
void openPressableMenu(GtkWidget *contentWidget);

} // namespace ferro
