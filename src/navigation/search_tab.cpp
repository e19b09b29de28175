/*
 * Keeps one page in step with two inputs: the config of each publish, through show(), and the text
 * typed, through queryChanged(). Both store their input and then run applyFilter() and
 * applyEmptyState(), which read config_, query_ and filter_ and set what is visible. An item's
 * position is the shared key: filter_, visible_ and the list rows all count in the order of
 * config_.items, so a change of items must renew filter_ and the rows before the filter is
 * applied.
 */
#include "search_tab.h"

#include "chrome_widgets.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "node_host.h"
#include "search_debounce.h"
#include "widget_css.h"

namespace ferro {

namespace {
// The key under which the outer box carries its SearchTab; of() gives null for a widget without
// it.
constexpr const char *kTabKey = "ferro-search-tab";
}

SearchTabConfig searchTabConfigOf(const FerroUINode &root)
{
    SearchTabConfig config;
    const GenericProps &p = root.props;
    config.placeholder = p.getString("nav_search_placeholder");
    config.mode = p.getString("nav_search_mode", "static");
    config.onQueryCallbackId = static_cast<uint32_t>(p.getCallbackId("nav_search_on_query"));
    config.debounceMs = p.getInt("nav_search_debounce_ms", 250);
    // Only direct children count, and their published order becomes the row order.
    for (const NodePtr &child : root.children()) {
        if (child->type == "search_item") {
            config.items.push_back(child);
        }
    }
    return config;
}

SearchTab *SearchTab::create(std::shared_ptr<RenderContext> context)
{
    auto *tab = new SearchTab;
    tab->context_ = std::move(context);
    tab->debounce_ = std::make_unique<SearchDebounce>();
    tab->box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_name(tab->box_, "ferro-search-tab");
    // The box owns the tab and deletes it when it is finalized, so a SearchTab pointer must not be
    // deleted by hand or kept longer than the box.
    g_object_set_data_full(G_OBJECT(tab->box_), kTabKey, tab,
                           [](gpointer data) { delete static_cast<SearchTab *>(data); });

    GtkWidget *title = plainLabel("Search");
    setWidgetCss(title, chromeFont(17, 600) + "padding-top:8px;");
    gtk_box_append(GTK_BOX(tab->box_), title);

    tab->entry_ = gtk_search_entry_new();
    gtk_widget_set_name(tab->entry_, "ferro-search-field");
    gtk_widget_set_margin_start(tab->entry_, 16);
    gtk_widget_set_margin_end(tab->entry_, 16);
    // "changed" comes with each edit. GTK's "search-changed" has a delay of its own, which would
    // hold back the local filter and add to the debounce.
    g_signal_connect(tab->entry_, "changed", G_CALLBACK(+[](GtkEditable *e, gpointer data) {
                         static_cast<SearchTab *>(data)->queryChanged(gtk_editable_get_text(e));
                     }),
                     tab);
    gtk_box_append(GTK_BOX(tab->box_), tab->entry_);

    GtkWidget *overlay = gtk_overlay_new();
    gtk_widget_set_vexpand(overlay, TRUE);
    GtkWidget *scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    tab->list_ = gtk_list_box_new();
    gtk_widget_set_name(tab->list_, "ferro-search-results");
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(tab->list_), GTK_SELECTION_NONE);
    // The filter only looks up flags that applyFilter() has prepared. An index past the end of
    // visible_ hides the row, which is the case for rows appended before the flags of a longer
    // list are set.
    gtk_list_box_set_filter_func(
        GTK_LIST_BOX(tab->list_),
        [](GtkListBoxRow *row, gpointer data) -> gboolean {
            auto *self = static_cast<SearchTab *>(data);
            const int i = gtk_list_box_row_get_index(row);
            return i >= 0 && static_cast<std::size_t>(i) < self->visible_.size() && self->visible_[i];
        },
        tab, nullptr);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), tab->list_);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), scroller);

    tab->empty_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_name(tab->empty_, "ferro-search-empty");
    gtk_widget_set_halign(tab->empty_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(tab->empty_, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(tab->empty_), iconImageForName("magnifyingglass", 48));
    tab->emptyTitle_ = plainLabel("");
    setWidgetCss(tab->emptyTitle_, chromeFont(20, 700));
    tab->emptyText_ = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(tab->emptyText_), TRUE);
    gtk_label_set_justify(GTK_LABEL(tab->emptyText_), GTK_JUSTIFY_CENTER);
    gtk_box_append(GTK_BOX(tab->empty_), tab->emptyTitle_);
    gtk_box_append(GTK_BOX(tab->empty_), tab->emptyText_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), tab->empty_);
    gtk_box_append(GTK_BOX(tab->box_), overlay);
    // With the default config (static, no items) this shows the "Nothing to search here" state, so
    // the page is complete before the first show().
    tab->applyEmptyState();
    return tab;
}

SearchTab *SearchTab::of(GtkWidget *widget)
{
    return static_cast<SearchTab *>(g_object_get_data(G_OBJECT(widget), kTabKey));
}

SearchTab::~SearchTab() = default;

void SearchTab::show(const SearchTabConfig &config)
{
    // Compared before config_ is overwritten. With the same items the rows stay, and with them the
    // widgets hosted in them.
    const bool itemsChanged = config.items != config_.items;
    config_ = config;
    g_object_set(entry_, "placeholder-text", config.placeholder.empty() ? "Search" : config.placeholder.c_str(),
                 nullptr);
    if (itemsChanged) {
        filter_.setItems(config_.items);
        rebuildRows();
    }
    // Runs even when the items are the same, because the mode may have changed: going from static
    // to dynamic brings back rows that the kept query had hidden.
    applyFilter();
    applyEmptyState();
}

void SearchTab::queryChanged(const std::string &text)
{
    query_ = text;
    applyFilter();
    applyEmptyState();
    if (!isDynamicSearchMode(config_.mode)) {
        return; // static mode never tells PHP
    }
    // Configured at each change, so a send uses the callback and delay of the latest publish. With
    // 250 ms, "a" at 0 ms and "ab" at 100 ms give one send, "ab" at 350 ms.
    debounce_->configure(SearchDebounce::Config{config_.onQueryCallbackId, 0, config_.debounceMs});
    debounce_->textChanged(text);
}

void SearchTab::rebuildRows()
{
    // The list box wraps each appended widget in a GtkListBoxRow, so the children removed here are
    // the wrappers, while rows_ holds the widgets inside them.
    while (GtkWidget *child = gtk_widget_get_first_child(list_)) {
        gtk_list_box_remove(GTK_LIST_BOX(list_), child);
    }
    rows_.clear();
    for (const NodePtr &item : config_.items) {
        GtkWidget *row = rowFor(item);
        rows_.push_back(row);
        gtk_list_box_append(GTK_LIST_BOX(list_), row);
    }
}

// Returns a widget for every item, whatever its kind, because a skipped item would shift the later
// rows against the filter's positions.
GtkWidget *SearchTab::rowFor(const NodePtr &item)
{
    const std::string kind = item->props.getString("kind");
    if (kind == "string") {
        GtkWidget *label = plainLabel(item->props.getString("value"));
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        setWidgetCss(label, "padding:10px 16px;");
        return label;
    }
    if (kind == "object") {
        GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        const std::string leading = item->props.getString("leading");
        if (!leading.empty()) {
            GtkWidget *icon = iconImageForName(leading, 20);
            gtk_widget_set_size_request(icon, 24, -1);
            gtk_widget_add_css_class(icon, "dim-label");
            gtk_box_append(GTK_BOX(row), icon);
        }
        GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        GtkWidget *title = plainLabel(item->props.getString("title"));
        gtk_label_set_xalign(GTK_LABEL(title), 0);
        gtk_box_append(GTK_BOX(column), title);
        const std::string subtitleText = item->props.getString("subtitle");
        if (!subtitleText.empty()) {
            GtkWidget *subtitle = plainLabel(subtitleText);
            gtk_label_set_xalign(GTK_LABEL(subtitle), 0);
            gtk_widget_add_css_class(subtitle, "dim-label");
            setWidgetCss(subtitle, chromeFont(13, 400));
            gtk_box_append(GTK_BOX(column), subtitle);
        }
        // The column takes the spare width, which pushes a trailing icon to the far edge.
        gtk_widget_set_hexpand(column, TRUE);
        gtk_box_append(GTK_BOX(row), column);
        const std::string trailing = item->props.getString("trailing");
        if (!trailing.empty()) {
            GtkWidget *icon = iconImageForName(trailing, 16);
            gtk_widget_add_css_class(icon, "dim-label");
            gtk_box_append(GTK_BOX(row), icon);
        }
        // Copied out so that the press handler holds two numbers and no reference to the item.
        const uint32_t cb = item->onPress;
        const uint32_t id = item->id;
        GtkWidget *button = chromeButton(row, [cb, id] {
            if (cb != 0) {
                FerroElementBridge::sendPressEvent(cb, id);
            }
        });
        gtk_widget_set_name(button, "ferro-search-object");
        gtk_widget_set_sensitive(button, cb != 0);
        setWidgetCss(button, "padding:8px 16px;border-radius:0;");
        g_object_set_data(G_OBJECT(button), "ferro-node-id", GUINT_TO_POINTER(id));
        return button;
    }
    if (kind == "element" && !item->children().empty()) {
        return nodeHostNew(item->children().front(), context_);
    }
    // An unknown kind, or an "element" without children, gets an empty box that holds its place in
    // the list.
    return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
}

void SearchTab::applyFilter()
{
    shown_ = filter_.displayed(query_, config_.mode);
    // No row left: the list goes as a whole. GTK's list box takes a time
    // that grows with the square of the rows when it filters every row out.
    gtk_widget_set_visible(list_, !shown_.empty());
    // visible_ keeps its old flags here. The rows were last filtered by those same flags, so the
    // comparison below is still right when the list comes back.
    if (shown_.empty()) {
        return;
    }
    // Turns positions into one flag per row: three items with shown_ {0, 2} give {1, 0, 1}. The
    // positions fit because filter_ is refilled whenever the items change.
    std::vector<char> visible(config_.items.size(), 0);
    for (std::size_t i : shown_) {
        visible[i] = 1;
    }
    // Refiltering visits every row, so it is skipped when a keystroke changes no flag. New rows
    // need no extra call, as GTK filters each row when it is appended.
    if (visible != visible_) {
        visible_ = std::move(visible);
        gtk_list_box_invalidate_filter(GTK_LIST_BOX(list_));
    }
}

void SearchTab::applyEmptyState()
{
    // Asks about the published items, not shown_: a static query that matches nothing leaves the
    // page blank, without a message.
    const SearchEmptyState state = searchEmptyState(!config_.items.empty(), query_, config_.mode);
    gtk_widget_set_visible(empty_, state != SearchEmptyState::none);
    switch (state) {
    case SearchEmptyState::none:
        gtk_label_set_text(GTK_LABEL(emptyTitle_), "");
        gtk_label_set_text(GTK_LABEL(emptyText_), "");
        break;
    case SearchEmptyState::typeToSearch:
        gtk_label_set_text(GTK_LABEL(emptyTitle_), "Type to search");
        gtk_label_set_text(GTK_LABEL(emptyText_), "");
        break;
    case SearchEmptyState::noResults:
        // Set as plain text, so a query containing "<" or "&" shows as typed; only the fixed text
        // further down is parsed as markup.
        gtk_label_set_text(GTK_LABEL(emptyTitle_), ("No Results for \u201c" + query_ + "\u201d").c_str());
        gtk_label_set_text(GTK_LABEL(emptyText_), "Check the spelling or try a new search.");
        break;
    case SearchEmptyState::nothingToSearch:
        gtk_label_set_text(GTK_LABEL(emptyTitle_), "Nothing to search here");
        gtk_label_set_markup(GTK_LABEL(emptyText_),
                             "This screen hasn't declared <tt>searchItems()</tt> or <tt>onSearchQuery()</tt>.");
        break;
    }
}

std::string SearchTab::emptyTitle() const
{
    // Reads the widget's own visible flag, so the answer does not depend on whether the page
    // itself is on show.
    return gtk_widget_get_visible(empty_) ? gtk_label_get_text(GTK_LABEL(emptyTitle_)) : std::string();
}

} // namespace ferro
