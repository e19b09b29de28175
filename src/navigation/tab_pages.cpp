/*
 * Keeps a GtkStack in step with the tab list, with pages keyed by tab index. update() reuses or
 * replaces the regular pages, updateSearch() adds the search page, and show() then switches among
 * what exists without creating anything.
 */
#include "tab_pages.h"

namespace ferro {

namespace {

std::string pageName(std::size_t index) { return "tab-" + std::to_string(index); }

} // namespace

TabPages::TabPages(std::shared_ptr<RenderContext> context) : context_(std::move(context))
{
    pages_ = gtk_stack_new();
    gtk_widget_set_name(pages_, "ferro-tab-pages");
    gtk_stack_set_transition_type(GTK_STACK(pages_), GTK_STACK_TRANSITION_TYPE_NONE);
    gtk_widget_set_vexpand(pages_, TRUE);
    gtk_widget_set_hexpand(pages_, TRUE);
}

void TabPages::update(const std::vector<TabItem> &tabs, const PerTabFallbacks &fallbacks,
                      const std::function<void()> &redrawn)
{
    // Pages still in use move from pageWidgets_ into this map, so whatever is left behind after
    // the loop belongs to tabs that are gone.
    std::map<int, GtkWidget *> kept;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].search) {
            continue;
        }
        std::shared_ptr<PerTabNavigationCoordinator> coordinator = bag_.coordinator(int(i), tabs[i].url);
        auto it = pageWidgets_.find(int(i));
        PerTabContent *page = it == pageWidgets_.end() ? nullptr : PerTabContent::of(it->second);
        // The same coordinator object means the tab's url is unchanged, so the page stays and
        // keeps the redraw callback it got when it was made.
        if (page && page->coordinator() == coordinator) {
            page->setFallbacks(fallbacks);
            kept[int(i)] = it->second;
            pageWidgets_.erase(it);
            continue;
        }
        // A new tab, or its url changed: a fresh stack at its root.
        page = PerTabContent::create(coordinator, context_, fallbacks);
        page->onRedrawn(redrawn);
        // The old page leaves before the new one is added, since both have the same name: at index
        // 2, "tab-2".
        if (it != pageWidgets_.end()) {
            gtk_stack_remove(GTK_STACK(pages_), it->second);
            pageWidgets_.erase(it);
        }
        gtk_stack_add_named(GTK_STACK(pages_), page->widget(), pageName(i).c_str());
        kept[int(i)] = page->widget();
    }
    for (auto &[index, widget] : pageWidgets_) {
        gtk_stack_remove(GTK_STACK(pages_), widget);
    }
    pageWidgets_ = std::move(kept);
}

void TabPages::updateSearch(bool wanted, const SearchTabConfig &config)
{
    if (wanted && !search_) {
        search_ = SearchTab::create(context_)->widget();
        gtk_stack_add_named(GTK_STACK(pages_), search_, "search");
    }
    // Once made, the page stays in the stack and takes each new config, even when it is no longer
    // wanted.
    if (search_) {
        SearchTab::of(search_)->show(config);
    }
}

void TabPages::schemeChanged()
{
    for (auto &[index, widget] : pageWidgets_) {
        PerTabContent::of(widget)->schemeChanged();
    }
}

void TabPages::show(const TabItem &tab, std::size_t index)
{
    // If neither a search page nor a page at this index exists, the visible page stays as it is.
    if (tab.search && search_) {
        gtk_stack_set_visible_child(GTK_STACK(pages_), search_);
    } else if (auto it = pageWidgets_.find(int(index)); it != pageWidgets_.end()) {
        gtk_stack_set_visible_child(GTK_STACK(pages_), it->second);
    }
}

bool TabPages::hidesTabBar() const
{
    GtkWidget *shown = visible();
    PerTabContent *page = shown ? PerTabContent::of(shown) : nullptr;
    return page && page->hidesTabBar();
}

PerTabContent *TabPages::page(int index) const
{
    auto it = pageWidgets_.find(index);
    return it == pageWidgets_.end() ? nullptr : PerTabContent::of(it->second);
}

} // namespace ferro
