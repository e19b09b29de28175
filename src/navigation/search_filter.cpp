#include "search_filter.h"

#include <glib.h>

namespace ferro {

std::optional<std::string> searchableText(const FerroUINode &item)
{
    const std::string kind = item.props.getString("kind");
    if (kind == "string") {
        return item.props.getString("value");
    }
    if (kind == "object") {
        std::string title = item.props.getString("title");
        const std::string subtitle = item.props.getString("subtitle");
        if (!subtitle.empty()) {
            title += ' ';
            title += subtitle;
        }
        return title;
    }
    return std::nullopt;
}

std::string foldForSearch(std::string_view text)
{
    // Invalid UTF-8 from PHP is searched as its valid part.
    gchar *valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gchar *lower = g_utf8_strdown(valid, -1);
    // Composed, so that a decomposed "e" and accent is the same letter as "é";
    // the accents stay: "cafe" is no "café".
    gchar *composed = g_utf8_normalize(lower, -1, G_NORMALIZE_NFC);
    std::string out(composed ? composed : lower);
    g_free(composed);
    g_free(lower);
    g_free(valid);
    return out;
}

namespace {

bool isMark(gunichar c)
{
    const GUnicodeType type = g_unichar_type(c);
    return type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK || type == G_UNICODE_SPACING_MARK;
}

// Containment of whole letters: a match that ends before a combining mark
// (a letter with an accent that has no composed form) is part of another letter.
bool containsLetters(const std::string &text, const std::string &needle)
{
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        if (end >= text.size() || !isMark(g_utf8_get_char(text.c_str() + end))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isDynamicSearchMode(std::string_view mode) { return mode == "dynamic"; }

void SearchFilter::setItems(const NodeList &items)
{
    folded_.clear();
    folded_.reserve(items.size());
    for (const NodePtr &item : items) {
        std::optional<std::string> text = searchableText(*item);
        folded_.push_back(text ? std::optional<std::string>(foldForSearch(*text)) : std::nullopt);
    }
}

std::vector<std::size_t> SearchFilter::displayed(std::string_view query, std::string_view mode) const
{
    std::vector<std::size_t> shown;
    shown.reserve(folded_.size());
    if (isDynamicSearchMode(mode) || query.empty()) {
        for (std::size_t i = 0; i < folded_.size(); ++i) {
            shown.push_back(i);
        }
        return shown;
    }
    const std::string needle = foldForSearch(query);
    for (std::size_t i = 0; i < folded_.size(); ++i) {
        if (!folded_[i] || containsLetters(*folded_[i], needle)) {
            shown.push_back(i);
        }
    }
    return shown;
}

SearchEmptyState searchEmptyState(bool hasItems, std::string_view query, std::string_view mode)
{
    if (hasItems) {
        return SearchEmptyState::none;
    }
    if (!isDynamicSearchMode(mode)) {
        return SearchEmptyState::nothingToSearch;
    }
    return query.empty() ? SearchEmptyState::typeToSearch : SearchEmptyState::noResults;
}

} // namespace ferro
