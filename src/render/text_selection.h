// The text-selection setting a node ("selectable": 1 on, any other value
// off) hands down to the texts inside it, up to a node that sets its own.
// A node that drops the key gives its texts back the setting around it.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace ferro {

class NodeView;

// Hands the view's setting down to its labels, when its node has one (or
// had one: then the surrounding setting); the node modifier chain's
// text-selection hook.
void syncTextSelection(NodeView &view);

// A widget that shows text without being a label (the text element's own
// leaf) takes the setting through 'apply', kept with the widget (none
// takes it back).
void setTextSelectionHandler(GtkWidget *widget, std::function<void(bool)> apply);

} // namespace ferro
