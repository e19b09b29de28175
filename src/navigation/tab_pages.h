// The tab shell's pages: one GtkStack page per regular tab, each owning
// its own navigation stack driven by the tab's coordinator, and the search
// tab's page once it is first wanted. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "navigation_coordinator.h"
#include "per_tab_content.h"
#include "search_tab.h"
#include "tab_selection.h"

namespace ferro {

class TabPages {
public:
    // The pages lay out in 'context' (the shell's own).
    explicit TabPages(std::shared_ptr<RenderContext> context);
    TabPages(const TabPages &) = delete;
    TabPages &operator=(const TabPages &) = delete;

    GtkWidget *widget() const { return pages_; }

    // The kept coordinator of a regular tab while its url stays the same.
    std::shared_ptr<PerTabNavigationCoordinator> coordinator(int index, const std::string &url)
    {
        return bag_.coordinator(index, url);
    }

    // The regular tabs' pages: a page whose tab keeps its coordinator stays
    // (with the new fallbacks); a new tab, or one whose url changed, gets a
    // fresh stack at its root, which calls 'redrawn' after each redraw; the
    // pages of tabs gone go.
    void update(const std::vector<TabItem> &tabs, const PerTabFallbacks &fallbacks,
                const std::function<void()> &redrawn);
    // The search page, made when first 'wanted', shows 'config'.
    void updateSearch(bool wanted, const SearchTabConfig &config);
    // Every page draws again in the context's scheme.
    void schemeChanged();
    // Shows the page of 'tab', the 'index'th of the shell's tabs.
    void show(const TabItem &tab, std::size_t index);
    // Whether the page on show hides the tab bar.
    bool hidesTabBar() const;

    PerTabContent *page(int index) const;
    SearchTab *search() const { return search_ ? SearchTab::of(search_) : nullptr; }
    GtkWidget *visible() const { return gtk_stack_get_visible_child(GTK_STACK(pages_)); }

private:
    std::shared_ptr<RenderContext> context_;
    TabCoordinatorBag bag_;
    GtkWidget *pages_ = nullptr;
    GtkWidget *search_ = nullptr;
    std::map<int, GtkWidget *> pageWidgets_;
};

} // namespace ferro
