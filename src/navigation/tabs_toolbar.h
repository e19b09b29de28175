// The bar of one level of a tab's stack: a back button at the leading end
// (a custom back on the tab's root level that sends one system-back event
// per press, or the stack's own back control on a pushed level), the
// level's title or its title node's children in the centre, the actions
// at the trailing end (an icon button that sends its press, or an icon
// that opens a menu of items with dividers and destructive entries), the
// bar's scheme from its text colour and its background colour.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "node_model.h"
#include "node_widget.h"

namespace ferro {

struct TabsToolbarSpec {
    std::string title;
    bool showBack = false;          // the custom back of a tab's root level
    GtkWidget *stackBack = nullptr; // a pushed level's back control, or null
    NodePtr titleNode;              // a "top_bar_title"
    NodeList actions;               // "top_bar_action" nodes
    int64_t textArgb = 0;
    int64_t bgArgb = 0;
};

// A new bar (floating reference).
GtkWidget *tabsToolbarNew(const TabsToolbarSpec &spec, const std::shared_ptr<RenderContext> &context);

// An action's button or menu button, in the bar's text colour (0: none).
GtkWidget *tabsActionWidget(const NodePtr &action, int64_t textArgb);

} // namespace ferro
