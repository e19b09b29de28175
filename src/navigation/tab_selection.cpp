/*
 * Turns a tabs node into a list of tabs and decides which one is selected, from the published URI
 * on one side and the user's taps on the other. The free functions are rules over that list;
 * evaluate() applies them to a publish and stores the results before it touches the selection.
 * Publishes and taps both end in setSelection(), which notifies the bar and goes on to
 * selectionChanged(), where a press is sent or held back. The first evaluate() only stores, so the
 * selection stays empty until appeared(), select() or a later publish sets it.
 */
#include "tab_selection.h"

#include <utility>

namespace ferro {

std::string tabValue(const FerroUINode &item, std::size_t index)
{
    if (const PropValue *id = item.props.find("id")) {
        if (const auto *text = std::get_if<std::string>(id); text && !text->empty()) {
            return *text;
        }
    }
    return "tab_" + std::to_string(index);
}

std::vector<TabItem> readTabItems(const FerroUINode &root)
{
    std::vector<TabItem> tabs;
    for (const NodePtr &child : root.children()) {
        if (child->type != "bottom_nav_item") {
            continue;
        }
        const GenericProps &p = child->props;
        TabItem tab;
        // The index is the number of tabs read so far, so children of other types leave no gap:
        // after one tab and some other child, a tab without an id gets "tab_1".
        tab.value = tabValue(*child, tabs.size());
        tab.url = p.getString("url");
        tab.search = p.getBool("search");
        tab.label = p.getString("label", tab.search ? "Search" : "");
        tab.icon = p.getString("icon", tab.search ? "magnifyingglass" : "circle");
        tab.badge = p.getString("badge");
        tab.news = p.getBool("news");
        tab.active = p.getBool("active");
        tab.onPress = child->onPress;
        tab.nodeId = child->id;
        tabs.push_back(std::move(tab));
    }
    return tabs;
}

std::optional<std::size_t> owningTabIndex(std::string_view uri, const std::vector<TabItem> &tabs)
{
    if (uri.empty()) {
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    std::ptrdiff_t bestLength = -1;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const std::string &url = tabs[i].url;
        if (url.empty()) {
            continue;
        }
        // The "/" test stops "/notes" from owning "/notesx", and the size test keeps the index in
        // range. For "/notes/5/edit" both "/notes" (6) and "/notes/5" (8) match, and 8 > 6 moves
        // best to the second.
        const bool matches = uri == url || (uri.size() > url.size() && uri.starts_with(url) && uri[url.size()] == '/');
        if (matches && static_cast<std::ptrdiff_t>(url.size()) > bestLength) {
            best = i;
            bestLength = static_cast<std::ptrdiff_t>(url.size());
        }
    }
    return best;
}

std::size_t selectedTabIndex(std::string_view uri, const std::vector<TabItem> &tabs)
{
    if (std::optional<std::size_t> owner = owningTabIndex(uri, tabs)) {
        return *owner;
    }
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].active) {
            return i;
        }
    }
    return 0;
}

std::string publishedTabValue(std::string_view uri, const std::vector<TabItem> &tabs)
{
    const std::size_t index = selectedTabIndex(uri, tabs);
    // selectedTabIndex() answers 0 for an empty list too, so the bound is checked before indexing.
    return index < tabs.size() ? tabs[index].value : std::string();
}

std::optional<std::size_t> searchTabIndex(const std::vector<TabItem> &tabs)
{
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].search) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> tabBadgeText(const TabItem &tab)
{
    if (!tab.badge.empty()) {
        return tab.badge;
    }
    if (tab.news) {
        return std::string("\u2022");
    }
    return std::nullopt;
}

std::string tabTitle(const TabItem &tab, std::string_view labelVisibility, std::string_view selection)
{
    if (labelVisibility == "unlabeled") {
        return {};
    }
    if (labelVisibility == "selected") {
        return tab.value == selection ? tab.label : std::string();
    }
    return tab.label;
}

TabSelection::TabSelection(SendPress send, Defer defer) : send_(std::move(send)), defer_(std::move(defer)) {}

void TabSelection::evaluate(std::vector<TabItem> tabs, std::string currentUri)
{
    const std::string published = publishedTabValue(currentUri, tabs);
    std::optional<std::string> search;
    if (std::optional<std::size_t> s = searchTabIndex(tabs)) {
        search = tabs[*s].value;
    }
    const bool first = !evaluated_;
    // Compared before the members are overwritten; afterwards old and new would be equal.
    const bool publishedMoved = published != published_;
    const bool uriMoved = currentUri != uri_;
    tabs_ = std::move(tabs);
    uri_ = std::move(currentUri);
    published_ = published;
    searchValue_ = std::move(search);
    evaluated_ = true;
    if (first) {
        return;
    }
    if (publishedMoved) {
        // An answer to a tap that a newer tap overtook: the newer tap stays
        // selected and is sent again.
        const TabItem *newest = nullptr;
        // Say B and then C were tapped: pending_ is C and superseded_ holds B. A publish of B
        // sends C's press again and leaves the selection on C; a publish of C, or of an untapped
        // D, takes the else branch and settles there.
        if (pending_ && *pending_ != published_ && superseded_.count(published_)) {
            newest = find(*pending_);
        }
        if (newest && newest->onPress != 0) {
            press(*newest);
        } else {
            // Cleared before setSelection(), because selectionChanged() stays silent for the
            // published tab only while nothing is pending; otherwise the publish would go back to
            // PHP as a press.
            pending_.reset();
            superseded_.clear();
            setSelection(published_);
        }
    }
    // A navigation published while the search tab is open leaves it, also
    // after a resend above.
    if (uriMoved && searchValue_ && selection_ == *searchValue_ && published_ != *searchValue_) {
        setSelection(published_);
    }
}

void TabSelection::appeared() { setSelection(published_); }

void TabSelection::select(const std::string &value) { setSelection(value); }

void TabSelection::setSelection(const std::string &value)
{
    // A tap on the tab that is already selected ends here and sends nothing.
    if (value == selection_) {
        return;
    }
    selection_ = value;
    if (changed_) {
        changed_(selection_);
    }
    selectionChanged(value);
}

void TabSelection::selectionChanged(const std::string &value)
{
    if (value == published_ && !pending_) {
        return; // the selection a publish made: nothing to tell PHP
    }
    const TabItem *tab = find(value);
    if (!tab) {
        return;
    }
    const bool navigates = !tab->url.empty() && !tab->search;
    if (tab->onPress != 0) {
        // Only a tab with a url and without search waits for an answer. While another tap is
        // pending, a tap back to the published tab gets here too.
        if (navigates) {
            if (pending_ && *pending_ != value) {
                superseded_.insert(*pending_);
            }
            pending_ = value;
        }
        press(*tab);
    }
    if (tab->url.empty() && !tab->search) {
        // A press-only tab: the bar returns to the newest outstanding tap,
        // or to the tab that owns the shown screen, on the next turn.
        std::weak_ptr<TabSelection *> alive = alive_;
        std::string published = published_;
        // pending_ is read when the step runs, so a tap made in between counts.
        defer_([alive, published] {
            if (std::shared_ptr<TabSelection *> self = alive.lock()) {
                TabSelection *s = *self;
                s->setSelection(s->pending_ ? *s->pending_ : published);
            }
        });
    }
}

const TabItem *TabSelection::find(const std::string &value) const
{
    // The pointer goes into tabs_ and is valid until evaluate() replaces the list; among duplicate
    // values the first tab wins.
    for (const TabItem &tab : tabs_) {
        if (tab.value == value) {
            return &tab;
        }
    }
    return nullptr;
}

void TabSelection::press(const TabItem &tab) const
{
    if (send_) {
        send_(tab.onPress, tab.nodeId);
    }
}

} // namespace ferro
