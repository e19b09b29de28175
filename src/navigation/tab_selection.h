// The tab shell's selection, without the toolkit. PHP owns navigation: the
// selected tab follows the tab that owns the published URI, and a tap on a
// tab only reaches PHP as a press of the item's callback. Between a tap and
// PHP's answer the tapped tab stays selected; taps that a newer tap
// overtook are remembered, so that a late answer to one of them does not
// move the selection and sends the newest tap's press again instead.
//
// Every change of the selection, the user's or one made by a publish, goes
// through TabSelection: the tab bar only shows what it decides.
//
// A tab's value is one function everywhere (tabValue): its "id" prop, or
// "tab_<index>" when it has none. The published tab, a tap's lookup and the
// tab bar's values all agree, so items without an "id" can be selected by
// a publish and their taps send. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "node_model.h"

namespace ferro {

// What the shell reads of one "bottom_nav_item" child.
struct TabItem {
    std::string value; // tabValue
    std::string url;   // root URI of the tab's stack; empty: a press-only tab
    std::string label;
    std::string icon;
    std::string badge;
    bool news = false;
    bool search = false;
    bool active = false;
    uint32_t onPress = 0;
    uint32_t nodeId = 0;
};

// "id" when it is a non-empty string, else "tab_" and the index.
std::string tabValue(const FerroUINode &item, std::size_t index);

// The "bottom_nav_item" children of a tabs root, in order (an index is a
// position in this list, search items included).
std::vector<TabItem> readTabItems(const FerroUINode &root);

// The tab whose url is the URI or a prefix of it followed by "/"; the
// longest url wins, the earlier among equals. None for an empty URI or
// when no tab matches.
std::optional<std::size_t> owningTabIndex(std::string_view uri, const std::vector<TabItem> &tabs);

// The owning tab, else the first "active" tab, else 0.
std::size_t selectedTabIndex(std::string_view uri, const std::vector<TabItem> &tabs);

// The value of the selected tab; empty for an empty list.
std::string publishedTabValue(std::string_view uri, const std::vector<TabItem> &tabs);

// The first tab with "search", or none; its value is the search tab's value.
std::optional<std::size_t> searchTabIndex(const std::vector<TabItem> &tabs);

// The badge text: "badge" when not empty, else "•" with "news", else none.
std::optional<std::string> tabBadgeText(const TabItem &tab);

// The title a regular tab shows under "label_visibility": none with
// "unlabeled", the label only on the selected tab with "selected", else
// the label. (The search tab always shows its label.)
std::string tabTitle(const TabItem &tab, std::string_view labelVisibility, std::string_view selection);

class TabSelection {
public:
    using SendPress = std::function<void(uint32_t callbackId, uint32_t nodeId)>;
    // Runs the step on a later turn of the main queue.
    using Defer = std::function<void(std::function<void()>)>;
    // The selection changed (the tab bar shows it).
    using Changed = std::function<void(const std::string &selection)>;

    TabSelection(SendPress send, Defer defer);

    // One evaluation of the shell: the tab list and the current URI of the
    // tree just published. Runs the publish handlers when the published tab
    // or the URI moved since the previous evaluation.
    void evaluate(std::vector<TabItem> tabs, std::string currentUri);
    // The shell came on screen: the selection becomes the published tab.
    void appeared();
    // The user picked a tab (a tap), or anything else changed the selection.
    void select(const std::string &value);

    void onChanged(Changed changed) { changed_ = std::move(changed); }

    const std::string &selection() const { return selection_; }
    const std::optional<std::string> &pending() const { return pending_; }
    const std::set<std::string> &superseded() const { return superseded_; }
    const std::string &publishedValue() const { return published_; }
    const std::vector<TabItem> &tabs() const { return tabs_; }

private:
    void setSelection(const std::string &value);
    void selectionChanged(const std::string &value);
    const TabItem *find(const std::string &value) const;
    void press(const TabItem &tab) const;

    SendPress send_;
    Defer defer_;
    Changed changed_;
    std::vector<TabItem> tabs_;
    std::string uri_;
    std::string published_;
    std::optional<std::string> searchValue_;
    bool evaluated_ = false;
    std::string selection_;
    std::optional<std::string> pending_;
    std::set<std::string> superseded_;
    // Deferred steps hold this weakly: a step that outlives the shell does nothing.
    std::shared_ptr<TabSelection *> alive_ = std::make_shared<TabSelection *>(this);
};

} // namespace ferro
