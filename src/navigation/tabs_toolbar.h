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
#include <utility>
#include <vector>

#include "gobject_ref.h"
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

// One level's bar, kept for the level's life and updated in place: a
// title node's children keep their widgets by node id across publishes
// (a child whose node is unchanged is not drawn again), and the actions
// are made again only when their nodes change.
class TabsToolbar {
public:
    explicit TabsToolbar(std::shared_ptr<RenderContext> context);
    ~TabsToolbar();
    TabsToolbar(const TabsToolbar &) = delete;
    TabsToolbar &operator=(const TabsToolbar &) = delete;

    GtkWidget *widget() const { return bar_.get(); }
    void update(const TabsToolbarSpec &spec);

    // For tests: the widget of a title node's child by node id, or null.
    GtkWidget *titleChild(uint32_t id) const;

private:
    void showTitleNode(const NodePtr &titleNode);

    std::shared_ptr<RenderContext> context_;
    GRef<GtkWidget> bar_;
    GtkWidget *start_ = nullptr;
    GtkWidget *back_ = nullptr;
    GRef<GtkWidget> title_;  // the plain title (kept while a title node shows)
    GRef<GtkWidget> centre_; // the title node's children (kept while the title shows)
    GtkWidget *end_ = nullptr;
    std::vector<std::pair<uint32_t, GtkWidget *>> titleHosts_;
    NodeList actions_;
    int64_t actionsArgb_ = 0;
    bool actionsBuilt_ = false;
    uint64_t titleFontsToken_ = 0; // the theme's title font on the plain title
};

// An action's button or menu button, in the bar's text colour (0: none).
GtkWidget *tabsActionWidget(const NodePtr &action, int64_t textArgb);

} // namespace ferro
