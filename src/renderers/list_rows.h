// The decisions of the "list" and "list_item" elements, without a toolkit:
// the flattened rows of a list (section headers, rows, footers), the leaf
// row positions that end-reached paging counts on, the swipe actions and
// trailing badges decoded from their JSON props, the hex colours inside
// them, which swipe actions a row's trailing side offers, how a horizontal
// drag on a row opens, closes or fully swipes it, and the two-character
// monogram of a list item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "node_model.h"
#include "theme_tokens.h"

namespace ferro {

// ---- rows ------------------------------------------------------------------

// Row node id -> its position among all rows of the list (section rows and
// top-level rows alike), and the number of rows. A later duplicate id wins.
struct LeafRowIndex {
    std::unordered_map<uint32_t, int64_t> positions;
    int64_t count = 0;
};
LeafRowIndex leafRowIndex(const NodeList &children);

// Whether a row that came into view is due to report end reached: a
// callback is set, the row is one of the list's, and it is one of the last
// three rows.
bool endReachedDue(uint32_t rowId, const LeafRowIndex &index, int64_t callbackId);

enum class ListEntryKind { header, row, footer };

// One line of a vertical list, in drawing order.
struct ListEntry {
    ListEntryKind kind = ListEntryKind::row;
    NodePtr node;     // the row, or the section of a header or footer
    std::string text; // a header's or footer's text
    bool inSection = false;
    bool firstInSection = false; // first row of its section
    bool lastInSection = false;  // last row of its section
    // The key of the line in the list model: the same section or row keeps
    // its key across republished trees.
    uint64_t key() const { return (uint64_t(kind) << 32) | (node ? node->id : 0); }
};

// Sections become their header (when not empty), their rows and their
// footer (when not empty); any other child is a row on its own.
std::vector<ListEntry> flattenList(const NodeList &children);

// A row's bottom separator: with "separator", except below the last row of
// a section (top-level rows always show theirs).
bool rowShowsSeparator(bool separator, const ListEntry &row);

// Whether the list has a "list_section" child (it then draws grouped,
// unless "plain").
bool hasSections(const NodeList &children);

// ---- swipe actions ---------------------------------------------------------

struct SwipeActionSpec {
    int64_t cb = 0;
    std::string label;
    std::string icon;
    std::string tint;
    std::string role;

    bool destructive() const { return role == "destructive"; }
    // An empty label is shown as one space.
    std::string title() const { return label.empty() ? std::string(" ") : label; }
    // The callback sent when the action is chosen, 0 included (PHP sees the
    // choice even without a handler); none for an id that an event's 32
    // bits cannot carry unchanged.
    std::optional<uint32_t> callback() const;
    bool operator==(const SwipeActionSpec &) const = default;
};

// A JSON array of objects with every key present in its type; anything
// else (empty text included) gives no actions at all.
std::vector<SwipeActionSpec> decodeActions(std::string_view json);

// Six hex digits after trimming spaces and tabs and dropping every "#":
// an opaque colour; else none.
std::optional<Argb> colorFromHex(std::string_view text);

enum class TrailingKind { none, actions, builtInDelete };

struct TrailingSide {
    TrailingKind kind = TrailingKind::none;
    std::vector<SwipeActionSpec> actions; // what the side shows, in order
    bool fullSwipe = false;               // a full swipe runs actions[0]
};

// The row's own trailing actions when it has any; else the built-in delete
// (destructive "Delete" with the symbol "trash") when "on_swipe_delete" is
// set; else nothing. Full swipe is on with a destructive action or a delete
// callback.
TrailingSide trailingSide(std::vector<SwipeActionSpec> decoded, int64_t onSwipeDelete);

// ---- the swipe gesture -----------------------------------------------------

// The pointer moves this far before a drag is read as horizontal or not.
inline constexpr double kSwipeSlop = 8;

enum class DragAxis { undecided, horizontal, vertical };
// Horizontal once it moved 8 px with more sideways than up or down motion;
// vertical once it moved 8 px otherwise.
DragAxis dragAxis(double dx, double dy);

// What a row can reveal: the widths of its leading and trailing action
// strips (0 = no such side) and its own width.
struct SwipeLimits {
    double leading = 0;
    double trailing = 0;
    double rowWidth = 0;
    bool trailingFullSwipe = false;
};

// Offsets are the row content's shift: positive reveals the leading side,
// negative the trailing side. A side without actions cannot be revealed;
// past its strip the row follows only with full swipe (up to its width),
// else it stops at the strip.
double clampSwipeOffset(double offset, const SwipeLimits &limits);

enum class SwipeOutcome { closed, openLeading, openTrailing, fullSwipe };
// Where a released row settles: a full swipe past 70 % of the row's width
// (when on), open past half of its strip, else closed.
SwipeOutcome settleSwipe(double offset, const SwipeLimits &limits);
// The offset a settled row rests at.
double restingOffset(SwipeOutcome outcome, const SwipeLimits &limits);

// ---- list items ------------------------------------------------------------

struct ListItemBadgeSpec {
    std::string icon;
    std::string iconVariant;
    std::string color;
    bool operator==(const ListItemBadgeSpec &) const = default;
};
// As decodeActions, for the keys "icon", "icon_variant" and "color".
std::vector<ListItemBadgeSpec> decodeListItemBadges(std::string_view json);

// The effective kind and value of a list item's side: the type when set,
// else "icon" when the icon is set; the value when set, else the icon.
struct ItemSide {
    std::string type;
    std::string value;
};
ItemSide itemSide(const std::string &type, const std::string &value, const std::string &icon);

// The first two user-perceived characters of 'value', upper-cased.
std::string monogramText(const std::string &value);

// An icon button's spoken name: the label when set, else the icon value
// with "_" and "-" read as spaces.
std::string iconButtonLabel(const std::string &a11yLabel, const std::string &value);

} // namespace ferro
