/*
 * Turns a comma-separated list into an ordered set of detents, the detents into pixel heights, and
 * the height of a released drag into a resting height or a dismissal. Text passes from
 * resolveDetents through detentFor to floatingPoint, and a piece that cannot be read is dropped
 * without touching the others. On the height side, detentHeights sorts what detentHeight computes,
 * and settleSheet relies on that order when it takes the front as the lowest. Nothing here keeps
 * state between calls.
 */
#include "sheet_detents.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace ferro {

namespace {

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole token as a floating-point number, locale-free: an optional sign,
// then decimal digits with an optional point and exponent, a hexadecimal
// "0x" form, or inf and nan (which no detent range takes).
std::optional<double> floatingPoint(std::string_view token)
{
    bool negative = false;
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    std::chars_format format = std::chars_format::general;
    // A bare "0x" stays in the general format, where reading stops at the x and the token is
    // refused. The prefix has to go because from_chars does not accept one in hex format.
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        format = std::chars_format::hex;
        token.remove_prefix(2);
    }
    // from_chars takes a minus of its own; after our sign none may follow.
    if (token.empty() || token.front() == '+' || token.front() == '-') {
        return std::nullopt;
    }
    double value = 0;
    const char *end = token.data() + token.size();
    auto [ptr, ec] = std::from_chars(token.data(), end, value, format);
    // The number must use up the token: "0.5px" stops at the p and is refused, not read as 0.5.
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<SheetDetent> detentFor(std::string_view piece)
{
    std::string token(trimBlanks(piece));
    std::transform(token.begin(), token.end(), token.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (token == "small") {
        return SheetDetent{SheetDetent::Kind::fraction, 0.25};
    }
    if (token == "medium") {
        return SheetDetent{SheetDetent::Kind::medium, 0};
    }
    if (token == "large") {
        return SheetDetent{SheetDetent::Kind::large, 0};
    }
    if (token == "full") {
        return SheetDetent{SheetDetent::Kind::fraction, 1.0};
    }
    const std::optional<double> value = floatingPoint(token);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!value || !(*value > 0 && *value <= 1)) {
        return std::nullopt;
    }
    return SheetDetent{SheetDetent::Kind::fraction, *value};
}

} // namespace

std::set<SheetDetent> resolveDetents(std::string_view text)
{
    std::set<SheetDetent> detents;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma the count is npos and substr takes all that is left, so the last piece
        // goes through the same path.
        std::string_view piece = text.substr(0, comma);
        if (!piece.empty()) {
            if (std::optional<SheetDetent> detent = detentFor(piece)) {
                detents.insert(*detent);
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (detents.empty()) {
        detents = {SheetDetent{SheetDetent::Kind::medium, 0}, SheetDetent{SheetDetent::Kind::large, 0}};
    }
    return detents;
}

double detentHeight(const SheetDetent &detent, double layerHeight)
{
    switch (detent.kind) {
    case SheetDetent::Kind::medium:
        return std::round(layerHeight * 0.5);
    case SheetDetent::Kind::large:
        // A layer lower than 10 px gives 0, not a negative height.
        return std::max(0.0, layerHeight - 10);
    case SheetDetent::Kind::fraction:
        break;
    }
    return std::round(layerHeight * detent.fraction);
}

std::vector<double> detentHeights(const std::set<SheetDetent> &detents, double layerHeight)
{
    std::vector<double> heights;
    for (const SheetDetent &detent : detents) {
        heights.push_back(detentHeight(detent, layerHeight));
    }
    std::sort(heights.begin(), heights.end());
    // unique drops neighbours only, so the sort must come first. "medium" and "0.5" are two
    // detents in the set, but in a layer of 800 both give 400 and leave one height.
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    return heights;
}

std::optional<double> settleSheet(const std::vector<double> &heights, double height)
{
    if (heights.empty()) {
        return std::nullopt;
    }
    // With a lowest height of 400 the limit is 280: a release at 279 dismisses, one at 281 settles
    // at 400.
    if (height < heights.front() * 0.7) {
        return std::nullopt;
    }
    double best = heights.front();
    for (double candidate : heights) {
        // The strict comparison keeps the earlier height on a tie: between 200 and 400, a release
        // at 300 settles at 200.
        if (std::abs(candidate - height) < std::abs(best - height)) {
            best = candidate;
        }
    }
    return best;
}

} // namespace ferro
