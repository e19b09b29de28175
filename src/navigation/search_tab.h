// The search tab's content: a search field with its own query, the list of
// "search_item" results under it, and the empty states. Static mode
// filters the items on the device as the user types and tells PHP nothing;
// dynamic mode shows the items as PHP publishes them and reports the query
// as debounced text-change events with node id 0 (the first, empty query
// is never reported; a waiting send outlives the tab). The query survives
// new trees; the rows follow each publish. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "node_model.h"
#include "node_widget.h"
#include "search_filter.h"

namespace ferro {

struct SearchTabConfig {
    std::string placeholder;
    NodeList items;
    std::string mode = "static";
    uint32_t onQueryCallbackId = 0;
    int64_t debounceMs = 250;
};

// The config a tabs root gives its search tab.
SearchTabConfig searchTabConfigOf(const FerroUINode &root);

class SearchTab {
public:
    // The tab lives as long as its widget (a new floating reference).
    static SearchTab *create(std::shared_ptr<RenderContext> context);
    static SearchTab *of(GtkWidget *widget);

    GtkWidget *widget() const { return box_; }
    void show(const SearchTabConfig &config);

    // For tests and benchmarks.
    GtkWidget *entry() const { return entry_; }
    std::vector<std::size_t> shownRows() const { return shown_; }
    // The empty state's title, or empty while none shows.
    std::string emptyTitle() const;
    std::string query() const { return query_; }
    // The field's text changed (the entry's "changed" signal calls it).
    void queryChanged(const std::string &text);

    ~SearchTab();

private:
    SearchTab() = default;
    void rebuildRows();
    void applyFilter();
    void applyEmptyState();
    GtkWidget *rowFor(const NodePtr &item);

    std::shared_ptr<RenderContext> context_;
    GtkWidget *box_ = nullptr;
    GtkWidget *entry_ = nullptr;
    GtkWidget *list_ = nullptr;
    GtkWidget *empty_ = nullptr;
    GtkWidget *emptyTitle_ = nullptr;
    GtkWidget *emptyText_ = nullptr;
    std::vector<GtkWidget *> rows_;
    SearchTabConfig config_;
    SearchFilter filter_;
    std::vector<std::size_t> shown_;
    std::vector<char> visible_;
    std::string query_;
    std::unique_ptr<class SearchDebounce> debounce_;
};

} // namespace ferro
