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
    double value = 0;
    const char *begin = token.data();
    const char *end = begin + token.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (token.empty() || ec != std::errc() || ptr != end || !(value > 0 && value <= 1)) {
        return std::nullopt;
    }
    return SheetDetent{SheetDetent::Kind::fraction, value};
}

} // namespace

std::set<SheetDetent> resolveDetents(std::string_view text)
{
    std::set<SheetDetent> detents;
    while (true) {
        const std::size_t comma = text.find(',');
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
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    return heights;
}

std::optional<double> settleSheet(const std::vector<double> &heights, double height)
{
    if (heights.empty()) {
        return std::nullopt;
    }
    if (height < heights.front() * 0.7) {
        return std::nullopt;
    }
    double best = heights.front();
    for (double candidate : heights) {
        if (std::abs(candidate - height) < std::abs(best - height)) {
            best = candidate;
        }
    }
    return best;
}

} // namespace ferro
