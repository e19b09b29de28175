// The "icon" element: the theme icon of the node's icon name (through the
// icon-name table) at "size" pixels, in "color" ("dark_color" in the dark
// scheme). An icon with a press, long-press or double-tap callback is a
// control: a target of at least 44 x 44 around the icon, announced as a
// button. Its gestures are the node widget's own handlers, which then
// cover the whole target: one handler set, so one event per tap.
#pragma once

#include <memory>

#include "node_renderer.h"

namespace ferro {

std::unique_ptr<NodeContent> makeIconContent(const FerroUINode &node);

// The node's callbacks make it a control.
bool iconInteractive(const FerroUINode &node);
// The GtkImage and the accessible part (the target) of an icon's content
// widget, or null.
GtkWidget *iconImageOf(GtkWidget *contentWidget);
GtkWidget *iconTargetOf(GtkWidget *contentWidget);

} // namespace ferro
