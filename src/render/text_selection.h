// The text-selection setting a node ("selectable": 1 on, any other value
// off) hands down to the texts inside it, up to a node that sets its own.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace ferro {

class NodeView;

// Hands the view's setting down to its labels, when its node has one; the
// node modifier chain's text-selection hook.
void syncTextSelection(NodeView &view);

// The text-selection setting for a widget: that of the nearest node widget
// at or above it whose node has "selectable" (1 on, any other value off),
// none when no node sets it.
std::optional<bool> textSelectionFor(GtkWidget *widget);

} // namespace ferro
