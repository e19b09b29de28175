// One tab's page: the tab's own stack of screens, each level drawn from the
// node its coordinator cached for the level's URI (the whole tabs root as
// PHP published it while that URI was current; its first child that is no
// chrome is the screen). Each level wears its bar (title, back, actions,
// colours, or hidden) with its search field under it, its bottom bar, and
// tells whether the tab bar shows.
// The stack follows the coordinator's path; a user's back writes the
// shorter path, which the coordinator turns into system-back events.
// Without a navigation bar the page is the root screen alone, no stack.
// Redraws coalesce into one per main-loop turn. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "navigation_coordinator.h"
#include "node_widget.h"

namespace ferro {

class StackView;
class TabsToolbar;

struct PerTabFallbacks {
    bool hasNavBar = false;
    std::string title;
    bool showBack = false;
    int64_t textArgb = 0;
    int64_t bgArgb = 0;
    bool operator==(const PerTabFallbacks &) const = default;
};

// From the tabs root: a bar when "nav_back", a "nav_title" or a
// "top_bar_title" child; the root's fallbacks for every level.
PerTabFallbacks perTabFallbacksOf(const FerroUINode &root);

// The screen of a level node: its first child that is neither chrome of
// the tab shell nor of a type a root host consumes; null when none.
NodePtr levelScreenOf(const FerroUINode &level);

class PerTabContent {
public:
    // The page lives as long as its widget (a new floating reference).
    static PerTabContent *create(std::shared_ptr<PerTabNavigationCoordinator> coordinator,
                                 std::shared_ptr<RenderContext> context, PerTabFallbacks fallbacks);
    static PerTabContent *of(GtkWidget *widget);
    ~PerTabContent();

    GtkWidget *widget() const { return box_; }
    const std::shared_ptr<PerTabNavigationCoordinator> &coordinator() const { return coordinator_; }

    void setFallbacks(const PerTabFallbacks &fallbacks);
    // Draws the levels now (a pending coalesced redraw is dropped).
    void refresh();
    // The tab bar hides on pushed levels, and on the root with "hide_tab_bar".
    bool hidesTabBar() const { return hidesTabBar_; }
    // The render context's scheme changed: every level draws again.
    void schemeChanged();
    // Called after each redraw (the shell shows or hides its tab bar).
    void onRedrawn(std::function<void()> redrawn) { redrawn_ = std::move(redrawn); }

    // The height of the top level's bar with its search field, as shown; 0
    // without one (the root hosts keep their controls below it).
    double navigationBarHeight() const;

    // For tests: the stack (null without a bar) and the screen of the top level.
    StackView *stack() const { return stack_.get(); }
    NodeView *topScreen() const;
    // The bar search entry of a shown level (0: the root), or null when
    // that level never had one.
    GtkWidget *searchField(std::size_t index) const;
    // The bar of a shown level (0: the root), or null.
    TabsToolbar *toolbar(std::size_t index) const;
    // The box of a shown level (bar slot, screen, bottom bar), or null.
    GtkWidget *levelWidget(std::size_t index) const;

private:
    PerTabContent() = default;
    void scheduleRefresh();
    struct Level;
    Level &levelFor(const std::string &uri, bool isRoot);
    void drawLevel(Level &level, const std::string &uri, bool isRoot);
    std::string titleAt(std::size_t index) const;

    std::shared_ptr<PerTabNavigationCoordinator> coordinator_;
    std::shared_ptr<RenderContext> context_;
    PerTabFallbacks fallbacks_;
    GtkWidget *box_ = nullptr;
    GtkWidget *plain_ = nullptr; // the root screen alone, without a bar
    std::unique_ptr<StackView> stack_;
    std::map<std::string, std::unique_ptr<Level>> levels_;
    std::vector<std::string> shownKeys_;
    std::function<void()> redrawn_;
    bool hidesTabBar_ = false;
    bool refreshQueued_ = false;
    uint64_t pathToken_ = 0, cacheToken_ = 0;
    std::shared_ptr<PerTabContent *> alive_ = std::make_shared<PerTabContent *>(this);
};

} // namespace ferro
