// The search tab's results, without the toolkit: what each "search_item"
// is searched by, the static filter, and which empty state shows.
//
// Static mode filters on the device and tells PHP nothing; dynamic mode
// shows the items as PHP publishes them. The filter's match is a
// containment test that ignores letter case only, with the current
// locale's lower-casing (a Turkish "I" lower-cases to a dotless i):
// "CAFÉ" finds "Café", "cafe" does not. Item texts are folded once per
// published list, so each keystroke folds only the query.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node_model.h"

namespace ferro {

// The text a filter searches: "value" for a "string" item, "title" (and
// " " and "subtitle" when that is set) for an "object" item; none for
// every other kind, which a filter never drops.
std::optional<std::string> searchableText(const FerroUINode &item);

// Lower-cased by the locale's rules and composed (NFC); accents stay.
std::string foldForSearch(std::string_view text);

// "dynamic" exactly selects dynamic mode; anything else is static.
bool isDynamicSearchMode(std::string_view mode);

class SearchFilter {
public:
    // The items of one publish, in order.
    void setItems(const NodeList &items);
    // The positions of the items shown for 'query' in 'mode'.
    std::vector<std::size_t> displayed(std::string_view query, std::string_view mode) const;
    std::size_t size() const { return folded_.size(); }

private:
    std::vector<std::optional<std::string>> folded_;
};

enum class SearchEmptyState {
    none,            // there are items (also when the filter hides them all)
    typeToSearch,    // dynamic, no items, no query
    noResults,       // dynamic, no items, a query
    nothingToSearch, // static, no items
};

SearchEmptyState searchEmptyState(bool hasItems, std::string_view query, std::string_view mode);

} // namespace ferro
