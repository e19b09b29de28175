// The menus of native screens: a popover of flat buttons (an icon and a
// label each), a separator for a divider, destructive entries in red.
// Shared by the pressable's menu, the list item's trailing menu and the
// actions of a list row opened by right-click or the Menu key.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "node_model.h"

namespace ferro {

// Adds the menus' look to the display, once.
void installActionMenuStyle();

// One flat entry; 'icon' (may be null) goes before the label. Choosing it
// closes the popover around it, then runs 'chosen'.
GtkWidget *actionMenuButton(const std::string &label, GtkWidget *icon, bool destructive, std::function<void()> chosen);

// The entry of one "top_bar_action" child: a separator for "divider",
// else a button with its "label", "icon" (through the icon-name table) and
// "destructive"; choosing it sends a press with the child's own callback
// and id (nothing for callback 0).
GtkWidget *actionMenuEntry(const FerroUINode &child);

} // namespace ferro
