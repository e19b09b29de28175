/*
 * Keeps doubles by id, calls an id's observers when set() writes it, and evaluates the small text
 * language that turns such a number into a property value. A reader can take the id from
 * expressionId(), pass it to observe() and call evaluate() again on each notification. evaluate()
 * hands the store's map to evaluateExpression() as a lookup function, so the parsing itself does
 * not depend on the store. The pieces it works on are views into the caller's text and are dropped
 * on return.
 */
#include "shared_value_store.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace ferro {

namespace {

constexpr std::string_view kPrefix = "__sv:";

// Pieces of 'text' between separators, empty ones dropped.
std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// A leading '+' is allowed once; from_chars takes '-' itself.
std::string_view withoutPlus(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return {}; // "+-3" is no number
        }
    }
    return text;
}

// A decimal number converted as a whole: optional sign, fraction, exponent.
// Words such as "inf" or "nan" and hexadecimal are not numbers here.
std::optional<double> parseNumber(std::string_view text)
{
    text = withoutPlus(text);
    // from_chars would itself accept "inf" and "nan", so the characters are checked before it
    // runs.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
        return std::nullopt;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // Catches what the character check lets through: "1-2" stops at the minus, and "1e999" is out
    // of range.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

std::optional<int64_t> parseId(std::string_view text)
{
    text = withoutPlus(text);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

// "a,b": exactly two numbers once empty and unconvertible parts are dropped.
std::optional<std::pair<double, double>> parseRange(std::string_view text)
{
    std::vector<double> numbers;
    for (std::string_view part : splitNonEmpty(text, ',')) {
        if (auto n = parseNumber(part)) {
            numbers.push_back(*n);
        }
    }
    if (numbers.size() != 2) {
        return std::nullopt;
    }
    return std::pair{numbers[0], numbers[1]};
}

// Each path that cannot apply the operation returns v unchanged. Empty arguments are gone before
// the count, so "mul::2" still has one argument and doubles v.
double applyOperation(std::string_view piece, double v)
{
    const std::vector<std::string_view> parts = splitNonEmpty(piece, ':');
    if (parts.empty()) {
        return v;
    }
    const std::string_view name = parts[0];
    const std::size_t args = parts.size() - 1;
    if (name == "interp" && args == 2) {
        const auto in = parseRange(parts[1]);
        const auto out = parseRange(parts[2]);
        if (!in || !out) {
            return v;
        }
        const auto [a, b] = *in;
        const auto [c, d] = *out;
        // The lower end is tested first (a NaN value lands there too), so a
        // reversed input range gives d for everything above a.
        if (!(v > a)) {
            return c;
        }
        if (v >= b) {
            return d;
        }
        // Here a < v < b, so the divisor is positive even for ranges given as equal or reversed
        // ends. With "interp:0,200:1,0.5" and v = 50 the result is 1 + 0.25 * -0.5 = 0.875.
        return c + (v - a) / (b - a) * (d - c);
    }
    if (name == "clamp" && args == 1) {
        const auto range = parseRange(parts[1]);
        if (!range) {
            return v;
        }
        const auto [lo, hi] = *range;
        return std::max(lo, std::min(hi, v)); // lo wins when lo > hi
    }
    if ((name == "mul" || name == "add") && args == 1) {
        const auto k = parseNumber(parts[1]);
        if (!k) {
            return v;
        }
        return name == "mul" ? v * *k : v + *k;
    }
    return v;
}

} // namespace

std::optional<int64_t> expressionId(std::string_view expression)
{
    if (!expression.starts_with(kPrefix)) {
        return std::nullopt;
    }
    const std::vector<std::string_view> pieces = splitNonEmpty(expression, '|');
    // "__sv:7|mul:2" splits into "__sv:7" and "mul:2", and the cut leaves "7". The prefix check
    // guarantees a first piece; a bare "__sv:" leaves an empty id, which parseId refuses.
    return parseId(pieces.front().substr(kPrefix.size()));
}

std::optional<double> evaluateExpression(std::string_view expression, double initial,
                                         const std::function<std::optional<double>(int64_t)> &lookup)
{
    const std::optional<int64_t> id = expressionId(expression);
    if (!id) {
        return std::nullopt;
    }
    double v = lookup(*id).value_or(initial);
    const std::vector<std::string_view> pieces = splitNonEmpty(expression, '|');
    // Piece 0 is the prefix with the id. Operations run left to right: with 5 stored,
    // "__sv:7|mul:2|add:1" gives 11, while the opposite order gives 12.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        v = applyOperation(pieces[i], v);
    }
    return v;
}

SharedValueStore &SharedValueStore::shared()
{
    static SharedValueStore store;
    return store;
}

double SharedValueStore::value(int64_t id) const
{
    auto it = values_.find(id);
    return it == values_.end() ? 0 : it->second;
}

void SharedValueStore::set(int64_t id, double v)
{
    // Stored before notifying, so an observer that evaluates an expression sees the new number.
    values_[id] = v;
    notify(id, v);
}

void SharedValueStore::seed(int64_t id, double v)
{
    auto it = values_.find(id);
    // NaN never equals itself, so seeding NaN again notifies again.
    if (it != values_.end() && it->second == v) {
        return;
    }
    set(id, v);
}

SharedValueStore::Token SharedValueStore::observe(int64_t id, Observer observer)
{
    const Token token = next_++;
    // The two maps must change together: this one serves notify(), and observedIds_ leads
    // unobserve() from a bare token back to its list.
    observers_[id].push_back({token, std::move(observer)});
    observedIds_.emplace(token, id);
    return token;
}

void SharedValueStore::unobserve(Token token)
{
    auto it = observedIds_.find(token);
    if (it == observedIds_.end()) {
        return;
    }
    auto list = observers_.find(it->second);
    // Erased only after its id has been used for the lookup above, because erasing invalidates the
    // iterator.
    observedIds_.erase(it);
    if (list == observers_.end()) {
        return;
    }
    std::erase_if(list->second, [token](const Entry &e) { return e.token == token; });
    if (list->second.empty()) {
        observers_.erase(list);
    }
}

void SharedValueStore::notify(int64_t id, double v)
{
    auto it = observers_.find(id);
    if (it == observers_.end()) {
        return;
    }
    // A copy: an observer may add or remove observers while it runs.
    const std::vector<Entry> hearing = it->second;
    // An observer removed during this loop still hears the current write, and one added waits for
    // the next. If an observer calls set() on the same id, that inner round finishes first and the
    // remaining observers here then receive the older v, so value() is the current number.
    for (const Entry &e : hearing) {
        e.observer(id, v);
    }
}

std::optional<double> SharedValueStore::evaluate(std::string_view expression, double initial) const
{
    // Gives none for an id never written, where value() gives 0, so that 'initial' can apply.
    return evaluateExpression(expression, initial, [this](int64_t id) -> std::optional<double> {
        auto it = values_.find(id);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    });
}

} // namespace ferro
