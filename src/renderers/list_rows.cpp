/*
 * Turns a list's node tree and JSON props into plain values that the drawing code can act on.
 * Child nodes are flattened into drawing lines and numbered for paging, both walks descending one
 * level into sections. JSON arrays go through one shared decoder that accepts a whole array or
 * nothing. For a swipe, the decoded actions settle what the trailing side offers, and the drag
 * functions then go from axis to clamped offset, outcome and resting offset, all measured against
 * the same limits. The functions keep no state between calls.
 */
#include "list_rows.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace ferro {

namespace {

constexpr std::string_view kSection = "list_section";

// The array decoded as a whole: one element short of a key, or with a key
// of another type, and the whole text gives nothing.
template <typename Record, typename Read>
std::vector<Record> decodeArray(std::string_view text, Read read)
{
    if (text.empty()) {
        return {};
    }
    // With exceptions off, malformed text comes back as a discarded value instead of throwing.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        return {};
    }
    std::vector<Record> out;
    out.reserve(doc.size());
    for (const nlohmann::json &element : doc) {
        if (!element.is_object()) {
            return {};
        }
        std::optional<Record> record = read(element);
        if (!record) {
            return {};
        }
        out.push_back(std::move(*record));
    }
    return out;
}

// A missing key and a value that is not a string both give nullopt, while an empty string counts
// as present. The decoders rely on that difference: an empty label is accepted, an absent one
// rejects the array.
std::optional<std::string> stringKey(const nlohmann::json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace

// Positions run on across section borders. A top-level row 5 followed by a section with rows 7 and
// 8 gives 5 at 0, 7 at 1, 8 at 2 and a count of 3. A repeated id still advances the count, so rows
// 5, 7, 5 also count 3 and leave 5 at position 2.
LeafRowIndex leafRowIndex(const NodeList &children)
{
    LeafRowIndex index;
    auto add = [&](const NodePtr &row) { index.positions[row->id] = index.count++; };
    for (const NodePtr &child : children) {
        if (child->type == kSection) {
            for (const NodePtr &row : child->children()) {
                add(row);
            }
        } else {
            add(child);
        }
    }
    return index;
}

bool endReachedDue(uint32_t rowId, const LeafRowIndex &index, int64_t callbackId)
{
    if (callbackId == 0) {
        return false;
    }
    auto it = index.positions.find(rowId);
    // With 10 rows, positions 7, 8 and 9 qualify. With 2 rows the bound is -1, so both do; this
    // needs the signed count.
    return it != index.positions.end() && it->second >= index.count - 3;
}

std::vector<ListEntry> flattenList(const NodeList &children)
{
    std::vector<ListEntry> out;
    for (const NodePtr &child : children) {
        if (child->type != kSection) {
            out.push_back(ListEntry{ListEntryKind::row, child, {}, false, false, false});
            continue;
        }
        const std::string header = child->props.getString("header");
        const std::string footer = child->props.getString("footer");
        if (!header.empty()) {
            // Header and footer lines both carry the section's node. Their keys still differ,
            // because the key puts the line's kind above the 32 bits of the id.
            out.push_back(ListEntry{ListEntryKind::header, child, header});
        }
        const NodeList &rows = child->children();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The only row of a section is both first and last.
            out.push_back(ListEntry{ListEntryKind::row, rows[i], {}, true, i == 0, i + 1 == rows.size()});
        }
        if (!footer.empty()) {
            out.push_back(ListEntry{ListEntryKind::footer, child, footer});
        }
    }
    return out;
}

bool rowShowsSeparator(bool separator, const ListEntry &row)
{
    // Top-level rows pass the last test because flattenList leaves their section flags false.
    return separator && row.kind == ListEntryKind::row && !row.lastInSection;
}

bool hasSections(const NodeList &children)
{
    return std::any_of(children.begin(), children.end(), [](const NodePtr &c) { return c->type == kSection; });
}

std::optional<uint32_t> SwipeActionSpec::callback() const
{
    // The range is checked before the cast, which would otherwise wrap: 4294967296 would turn into
    // callback 0.
    if (cb < 0 || cb > int64_t(UINT32_MAX)) {
        return std::nullopt;
    }
    return uint32_t(cb);
}

// An integer outside an event's 32 bits, a negative one included, still decodes here and is only
// refused later by callback(). Extra keys are ignored.
std::vector<SwipeActionSpec> decodeActions(std::string_view json)
{
    return decodeArray<SwipeActionSpec>(json, [](const nlohmann::json &o) -> std::optional<SwipeActionSpec> {
        auto cb = o.find("cb");
        if (cb == o.end() || !cb->is_number_integer()) {
            return std::nullopt;
        }
        auto label = stringKey(o, "label");
        auto icon = stringKey(o, "icon");
        auto tint = stringKey(o, "tint");
        auto role = stringKey(o, "role");
        if (!label || !icon || !tint || !role) {
            return std::nullopt;
        }
        // A huge unsigned number does not fit the record's integer.
        if (cb->is_number_unsigned() && cb->get<uint64_t>() > uint64_t(INT64_MAX)) {
            return std::nullopt;
        }
        return SwipeActionSpec{cb->get<int64_t>(), *label, *icon, *tint, *role};
    });
}

// " #1A2b3C " gives 0xFF1A2B3C. Blanks are trimmed at the ends only, so one between digits makes
// the text fail.
std::optional<Argb> colorFromHex(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    std::string digits;
    for (char c : text) {
        if (c != '#') {
            digits.push_back(c);
        }
    }
    if (digits.size() != 6) {
        return std::nullopt;
    }
    Argb rgb = 0;
    for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Each digit pushes the earlier ones up four bits, so the first two end as red and the
        // last two as blue.
        rgb = (rgb << 4) | Argb(v);
    }
    return 0xFF000000u | rgb;
}

TrailingSide trailingSide(std::vector<SwipeActionSpec> decoded, int64_t onSwipeDelete)
{
    TrailingSide side;
    // Has to be read before 'decoded' is moved into the side below.
    const bool anyDestructive = std::any_of(decoded.begin(), decoded.end(),
                                            [](const SwipeActionSpec &a) { return a.destructive(); });
    side.fullSwipe = anyDestructive || onSwipeDelete != 0;
    if (!decoded.empty()) {
        side.kind = TrailingKind::actions;
        side.actions = std::move(decoded);
    } else if (onSwipeDelete != 0) {
        side.kind = TrailingKind::builtInDelete;
        side.actions = {SwipeActionSpec{onSwipeDelete, "Delete", "trash", "", "destructive"}};
    } else {
        side.fullSwipe = false;
    }
    return side;
}

// The threshold applies to the larger axis, not to the distance: (7, 7) stays undecided although
// it is almost 10 px long. A tie such as (8, 8) counts as vertical. Offsets that are not finite
// never decide.
DragAxis dragAxis(double dx, double dy)
{
    const double ax = std::abs(dx), ay = std::abs(dy);
    if (!std::isfinite(ax) || !std::isfinite(ay) || std::max(ax, ay) < kSwipeSlop) {
        return DragAxis::undecided;
    }
    return ax > ay ? DragAxis::horizontal : DragAxis::vertical;
}

double clampSwipeOffset(double offset, const SwipeLimits &l)
{
    if (!std::isfinite(offset)) {
        return 0;
    }
    if (offset > 0) {
        // The leading side never swipes fully.
        return std::min(offset, std::max(0.0, l.leading));
    }
    if (l.trailing <= 0) {
        return 0;
    }
    // With a strip of 80 and a row of 300, the row can shift to -300 with full swipe and to -80
    // without. Taking the larger width keeps a strip wider than its row fully reachable.
    const double reach = l.trailingFullSwipe ? std::max(l.trailing, l.rowWidth) : l.trailing;
    return std::max(offset, -reach);
}

SwipeOutcome settleSwipe(double offset, const SwipeLimits &l)
{
    // After clamping, a nonzero offset implies that its side has a width above zero, so the
    // half-strip tests below never compare against an absent side.
    offset = clampSwipeOffset(offset, l);
    if (offset < 0) {
        // Tested before the half-strip rule, which such an offset usually meets too. For a row of
        // 300 the limit is about 210 px. The width check matters for a row with no width yet,
        // where the limit would be 0 and any trailing drag would count as a full swipe.
        if (l.trailingFullSwipe && l.rowWidth > 0 && -offset >= 0.7 * l.rowWidth) {
            return SwipeOutcome::fullSwipe;
        }
        return -offset >= l.trailing / 2 ? SwipeOutcome::openTrailing : SwipeOutcome::closed;
    }
    if (offset > 0) {
        return offset >= l.leading / 2 ? SwipeOutcome::openLeading : SwipeOutcome::closed;
    }
    return SwipeOutcome::closed;
}

double restingOffset(SwipeOutcome outcome, const SwipeLimits &l)
{
    switch (outcome) {
    case SwipeOutcome::openLeading:
        return l.leading;
    case SwipeOutcome::openTrailing:
        return -l.trailing;
    case SwipeOutcome::fullSwipe:
        // The same reach that clampSwipeOffset allows with full swipe on.
        return -std::max(l.trailing, l.rowWidth);
    case SwipeOutcome::closed:
        break;
    }
    return 0;
}

std::vector<ListItemBadgeSpec> decodeListItemBadges(std::string_view json)
{
    return decodeArray<ListItemBadgeSpec>(json, [](const nlohmann::json &o) -> std::optional<ListItemBadgeSpec> {
        auto icon = stringKey(o, "icon");
        auto variant = stringKey(o, "icon_variant");
        auto color = stringKey(o, "color");
        if (!icon || !variant || !color) {
            return std::nullopt;
        }
        return ListItemBadgeSpec{*icon, *variant, *color};
    });
}

// Type and value fall back independently: an empty type with value "x" and icon "star" gives type
// "icon" but keeps "x".
ItemSide itemSide(const std::string &type, const std::string &value, const std::string &icon)
{
    ItemSide side;
    side.type = !type.empty() ? type : !icon.empty() ? std::string("icon") : std::string();
    side.value = !value.empty() ? value : icon;
    return side;
}

std::string monogramText(const std::string &value)
{
    if (value.empty() || !g_utf8_validate(value.data(), gssize(value.size()), nullptr)) {
        return {};
    }
    // Cursor positions mark the grapheme clusters: "e" plus a combining
    // accent, or a flag of two code points, is one character.
    const glong chars = g_utf8_strlen(value.data(), gssize(value.size()));
    // Pango fills one entry per gap between characters, both ends included, hence one more than
    // the character count.
    std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
    pango_get_log_attrs(value.data(), int(value.size()), -1, pango_language_from_string("en"), attrs.data(),
                        int(attrs.size()));
    int clusters = 0;
    glong cut = chars;
    // Position 0 lies before the first cluster, so counting starts at 1 and the second boundary
    // found ends the second cluster. For "e", a combining accent, "l", "a" the boundaries are 2, 3
    // and 4, and the cut falls at 3. Text with a single cluster keeps the cut at its end.
    for (glong i = 1; i <= chars; ++i) {
        if (attrs[std::size_t(i)].is_cursor_position && ++clusters == 2) {
            cut = i;
            break;
        }
    }
    const char *end = g_utf8_offset_to_pointer(value.data(), cut);
    // Upper-casing comes after the cut and can lengthen the text: "ß" becomes "SS". The returned
    // buffer belongs to the caller.
    gchar *upper = g_utf8_strup(value.data(), end - value.data());
    std::string out(upper);
    g_free(upper);
    return out;
}

// "arrow_back" is read as "arrow back"; a given label is returned untouched.
std::string iconButtonLabel(const std::string &a11yLabel, const std::string &value)
{
    if (!a11yLabel.empty()) {
        return a11yLabel;
    }
    std::string out = value;
    std::replace(out.begin(), out.end(), '_', ' ');
    std::replace(out.begin(), out.end(), '-', ' ');
    return out;
}

} // namespace ferro
