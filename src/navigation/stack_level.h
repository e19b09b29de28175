// One level of a navigation stack as widgets: its own bar (a GtkHeaderBar
// inside the level, so the bar slides with it) with the back control, the
// title (plain, two-line, or the title node's children), the actions and
// their menus and the bar colours; a large title when asked; the search
// field; the content, whose node widgets lay out against this level's own
// content area; and the bottom bar. Updated in place when its URI's node
// is published again; the search field's text stays. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "node_model.h"
#include "observable.h"
#include "nav_search_field.h"
#include "stack_level_spec.h"

namespace ferro {

class NodeView;
class StackView;
struct RenderContext;

class StackLevel {
public:
    // 'stack' gives pushed levels their back button.
    // 'levelTitle' names the levels below in the back button's menu.
    StackLevel(std::string uri, bool isRoot, StackView &stack, ColorScheme scheme,
               std::function<std::string(std::size_t)> levelTitle = {});
    ~StackLevel();
    StackLevel(const StackLevel &) = delete;
    StackLevel &operator=(const StackLevel &) = delete;

    const std::string &uri() const { return uri_; }
    bool isRoot() const { return isRoot_; }
    GtkWidget *widget() const { return box_; }

    // The level's node (null: the level is clear). The same node object
    // again does nothing.
    void update(const NodePtr &node);
    const NodePtr &node() const { return node_; }
    const StackLevelSpec &spec() const { return spec_; }
    void setColorScheme(ColorScheme scheme);

    // For tests and the window's lookups.
    GtkWidget *headerBar() const { return header_; }
    GtkWidget *backButton() const { return backButton_; }
    GtkWidget *searchEntry() const { return search_.widget(); }
    NodeView *contentView() const;
    GtkWidget *bottomBar() const { return bottom_; }
    GtkWidget *contentArea() const { return contentArea_; }
    // The height of the navigation bar above the content (the bar, the
    // large title and the search field, as shown); 0 while it is hidden.
    double navigationBarHeight() const;

private:
    void buildHeader();
    void updateContent();
    void updateSearch();
    void updateBottomBar();
    void applyWindowBackground();

    std::string uri_;
    bool isRoot_;
    StackView &stack_;
    std::function<std::string(std::size_t)> levelTitle_;
    ColorScheme scheme_;
    NodePtr node_;
    StackLevelSpec spec_;
    GtkWidget *box_ = nullptr;
    GtkWidget *header_ = nullptr;
    GtkWidget *backButton_ = nullptr;
    GtkWidget *largeTitle_ = nullptr;
    GtkWidget *contentArea_ = nullptr;
    GtkWidget *content_ = nullptr; // the content's node widget
    GtkWidget *bottom_ = nullptr;
    std::shared_ptr<RenderContext> context_;
    NavSearchField search_;
    Observable<std::optional<uint32_t>>::Token backgroundToken_ = 0;
    uint64_t titleFontsToken_ = 0; // the theme's title fonts: plain and large titles redraw
};

} // namespace ferro
