// The list's and list item's decisions without a display: leaf row
// positions and the rows due for end reached, the flattened lines with
// their separators, the swipe-action and badge decoders, hex colours, the
// trailing side's choice, the swipe drag's thresholds and the monogram.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "list_rows.h"
#include "node_tree.h"

namespace ferro {
namespace {

using test::node;

// Builds a section whose children are list items with the given ids. An empty header or footer
// leaves the property out entirely instead of setting it to an empty string.
NodePtr section(uint32_t id, std::vector<uint32_t> rows, std::string header = {}, std::string footer = {})
{
    NodeList children;
    for (uint32_t r : rows) {
        children.push_back(node(r, "list_item"));
    }
    std::vector<GenericProps::Entry> props;
    if (!header.empty()) {
        props.emplace_back("header", header);
    }
    if (!footer.empty()) {
        props.emplace_back("footer", footer);
    }
    return node(id, "list_section", std::nullopt, std::move(children), std::nullopt, GenericProps(std::move(props)));
}

// Two sections of 2 and 3 rows with a top-level row between them.
NodeList mixedList()
{
    // The second section has a header but no footer, so flattening gives nine lines: six rows, two
    // headers and one footer. The tests below rely on these ids and this order.
    return {section(1, {10, 11}, "Today", "2 messages"), node(20, "list_item"), section(3, {30, 31, 32}, "Earlier")};
}

// Positions are counted from zero through the whole list and do not restart in each section: row
// 20 follows the two rows of the first section at 2, and the next section goes on at 3.
TEST(ListRows, LeafPositionsRunAcrossSectionsAndTopLevelRows)
{
    const LeafRowIndex index = leafRowIndex(mixedList());
    EXPECT_EQ(index.count, 6);
    const std::vector<std::pair<uint32_t, int64_t>> expected = {{10, 0}, {11, 1}, {20, 2}, {30, 3}, {31, 4}, {32, 5}};
    for (auto [id, pos] : expected) {
        // ASSERT stops the test here, because at() on the next line would throw for an id that is
        // missing.
        ASSERT_TRUE(index.positions.count(id)) << id;
        EXPECT_EQ(index.positions.at(id), pos) << id;
    }
    EXPECT_EQ(index.positions.count(1), 0u) << "a section is not a row";
    EXPECT_EQ(leafRowIndex({section(1, {})}).count, 0) << "an empty section adds nothing";
    // A later duplicate id wins.
    EXPECT_EQ(leafRowIndex({node(5, "text"), node(6, "text"), node(5, "text")}).positions.at(5), 2);
}

// A row is due when its position is within three of the count. With ten rows that starts at
// position 7, id 107; in the mixed list of six it starts at position 3, id 30, so row 20 at
// position 2 is not due.
TEST(ListRows, EndReachedIsDueForTheLastThreeRowsOnly)
{
    NodeList ten;
    for (uint32_t i = 0; i < 10; ++i) {
        ten.push_back(node(100 + i, "list_item"));
    }
    // The indexes are named variables because the cases hold pointers to them, so they must
    // outlive the table.
    const LeafRowIndex index10 = leafRowIndex(ten);
    const LeafRowIndex mixed = leafRowIndex(mixedList());
    const LeafRowIndex two = leafRowIndex({node(1, "text"), node(2, "text")});
    struct Case {
        const LeafRowIndex *index;
        uint32_t row;
        int64_t cb;
        bool due;
    };
    const Case cases[] = {
        {&index10, 106, 9, false}, {&index10, 107, 9, true},  {&index10, 108, 9, true},
        {&index10, 109, 9, true},  {&index10, 109, 0, false}, // no callback
        {&index10, 999, 9, false},                            // not a row of the list
        {&mixed, 20, 4, false},    {&mixed, 30, 4, true},     {&mixed, 32, 4, true},
        {&two, 1, 4, true},        {&two, 2, 4, true}, // a short list: every row
    };
    for (const Case &c : cases) {
        EXPECT_EQ(endReachedDue(c.row, *c.index, c.cb), c.due) << "row " << c.row << " cb " << c.cb;
    }
}

// Checks line order and separators together. A separator is drawn below a row unless it is the
// last of its section; headers and footers get none.
TEST(ListRows, FlattenedLinesAndSeparators)
{
    const std::vector<ListEntry> lines = flattenList(mixedList());
    struct Want {
        ListEntryKind kind;
        uint32_t id;
        std::string text;
        // With the list's setting off, no line shows a separator whatever this field says; the
        // loop checks both settings.
        bool separatorOn; // with "separator" true
    };
    const std::vector<Want> want = {
        {ListEntryKind::header, 1, "Today", false},
        {ListEntryKind::row, 10, "", true},
        {ListEntryKind::row, 11, "", false}, // last of its section
        {ListEntryKind::footer, 1, "2 messages", false},
        {ListEntryKind::row, 20, "", true}, // top-level: always
        {ListEntryKind::header, 3, "Earlier", false},
        {ListEntryKind::row, 30, "", true},
        {ListEntryKind::row, 31, "", true},
        {ListEntryKind::row, 32, "", false},
    };
    // The loop indexes both vectors by the size of want, so a shorter result must end the test
    // here.
    ASSERT_EQ(lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].kind, want[i].kind);
        EXPECT_EQ(lines[i].node->id, want[i].id);
        EXPECT_EQ(lines[i].text, want[i].text);
        EXPECT_EQ(rowShowsSeparator(true, lines[i]), want[i].separatorOn);
        EXPECT_FALSE(rowShowsSeparator(false, lines[i]));
    }
    EXPECT_TRUE(lines[1].firstInSection);
    EXPECT_NE(lines[0].key(), lines[3].key()) << "a section's header and footer share a key";
    EXPECT_TRUE(hasSections(mixedList()));
    EXPECT_FALSE(hasSections({node(1, "list_item"), node(2, "List_Section")})) << "the type is compared exactly";
}

// Every one of the five fields must be present with the right type; key order and extra keys do
// not matter. Any failure gives an empty list, the same answer as for an empty array, so callers
// cannot tell the two apart.
TEST(ListRows, SwipeActionJsonDecodesWholeOrNotAtAll)
{
    const SwipeActionSpec archive{3, "Archive", "archivebox", "#1E88E5", ""};
    const SwipeActionSpec remove{4, "", "trash", "", "destructive"};
    // The rows with 3.5, "4" and null show that values are not converted to the wanted type.
    // 18446744073709551615 is 2^64 - 1, too large for the signed 64-bit id, and is refused instead
    // of wrapping to -1.
    struct Case {
        const char *json;
        std::vector<SwipeActionSpec> want;
    };
    const std::vector<Case> cases = {
        {R"([{"cb":3,"label":"Archive","icon":"archivebox","tint":"#1E88E5","role":""}])", {archive}},
        {R"([{"cb":3,"label":"Archive","icon":"archivebox","tint":"#1E88E5","role":"","extra":1},
             {"role":"destructive","tint":"","icon":"trash","label":"","cb":4}])",
         {archive, remove}},
        {"[]", {}},
        {"", {}},
        {"not json", {}},
        {R"({"cb":3,"label":"A","icon":"","tint":"","role":""})", {}}, // not an array
        {R"([{"cb":3,"label":"A","icon":"","tint":""}])", {}},         // "role" missing
        {R"([{"cb":3,"label":"Archive","icon":"archivebox","tint":"#1E88E5","role":""},
             {"cb":"4","label":"A","icon":"","tint":"","role":""}])",
         {}}, // one bad element spoils the side
        {R"([{"cb":3.5,"label":"A","icon":"","tint":"","role":""}])", {}},
        {R"([{"cb":3,"label":null,"icon":"","tint":"","role":""}])", {}},
        {R"([{"cb":18446744073709551615,"label":"A","icon":"","tint":"","role":""}])", {}},
        {"[1]", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decodeActions(c.json), c.want) << c.json;
    }
    // What is sent: the id as it is, 0 too; nothing for what 32 bits cannot carry.
    EXPECT_EQ(archive.callback(), std::optional<uint32_t>(3));
    EXPECT_EQ((SwipeActionSpec{0, "A", "", "", ""}).callback(), std::optional<uint32_t>(0));
    EXPECT_EQ((SwipeActionSpec{UINT32_MAX, "A", "", "", ""}).callback(), std::optional<uint32_t>(UINT32_MAX));
    EXPECT_EQ((SwipeActionSpec{-2, "A", "", "", ""}).callback(), std::nullopt);
    // 2^33 has 32 zero low bits, so cutting it down would send id 0, which is itself a valid value
    // here. Hence the empty optional.
    EXPECT_EQ((SwipeActionSpec{int64_t(1) << 33, "A", "", "", ""}).callback(), std::nullopt);
    // An empty label gives a title of one space, not an empty string.
    EXPECT_EQ(remove.title(), " ");
    EXPECT_TRUE(remove.destructive());
    // The role is compared exactly, capitals included.
    EXPECT_FALSE((SwipeActionSpec{1, "A", "", "", "Destructive"}).destructive());
}

// Six hex digits must remain after cleaning, and the result gets an opaque FF alpha in front. So
// "#1E88E5" becomes 0xFF1E88E5, while three digits, or eight with an alpha of their own, are
// refused.
TEST(ListRows, ColorFromHex)
{
    // Spaces and tabs are trimmed at the ends but a newline is not, and a '#' is dropped wherever
    // it stands. "+1E88E" has six characters and guards against number parsers that accept a sign;
    // in "# 1E88E5" the space is still there once the '#' is gone.
    struct Case {
        const char *text;
        std::optional<Argb> want;
    };
    const Case cases[] = {
        {"#1E88E5", 0xFF1E88E5},  {"1e88e5", 0xFF1E88E5},      {"  #1E88E5\t", 0xFF1E88E5}, {"##1E88E5", 0xFF1E88E5},
        {"1E#88E5", 0xFF1E88E5},  {"#000000", 0xFF000000},     {"#FFF", std::nullopt},      {"#FF1E88E5", std::nullopt},
        {"red", std::nullopt},    {"#1E88E5\n", std::nullopt}, {"#1E88EG", std::nullopt},   {"", std::nullopt},
        {"+1E88E", std::nullopt}, {"# 1E88E5", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(colorFromHex(c.text), c.want) << "'" << c.text << "'";
    }
}

// The row's own actions take the trailing side when there are some; otherwise a delete callback
// supplies a single built-in action, and with neither the side is empty. An onDelete of 0 means no
// callback.
TEST(ListRows, TrailingSideChoice)
{
    const SwipeActionSpec flag{5, "Flag", "flag", "#FF9500", ""};
    const SwipeActionSpec drop{6, "Drop", "", "", "destructive"};
    // The action expected when nothing was decoded: the delete callback's id, 7, carried in an
    // ordinary destructive spec.
    const SwipeActionSpec builtIn{7, "Delete", "trash", "", "destructive"};
    struct Case {
        std::vector<SwipeActionSpec> decoded;
        int64_t onDelete;
        TrailingKind kind;
        std::vector<SwipeActionSpec> shown;
        // Full swipe needs a delete callback or a destructive action: {flag} with onDelete 0 has
        // neither, while adding drop turns it on.
        bool fullSwipe;
    };
    const std::vector<Case> cases = {
        {{}, 7, TrailingKind::builtInDelete, {builtIn}, true},
        {{flag}, 7, TrailingKind::actions, {flag}, true}, // own actions win; full swipe still on
        {{flag}, 0, TrailingKind::actions, {flag}, false},
        {{flag, drop}, 0, TrailingKind::actions, {flag, drop}, true},
        {{}, 0, TrailingKind::none, {}, false},
    };
    for (const Case &c : cases) {
        const TrailingSide side = trailingSide(c.decoded, c.onDelete);
        EXPECT_EQ(side.kind, c.kind);
        EXPECT_EQ(side.actions, c.shown);
        EXPECT_EQ(side.fullSwipe, c.fullSwipe);
    }
    // One action lacking "role": no actions of its own, so the delete.
    EXPECT_EQ(trailingSide(decodeActions(R"([{"cb":5,"label":"A","icon":"","tint":""}])"), 7).kind,
              TrailingKind::builtInDelete);
}

// Follows a drag through its stages: choosing an axis, limiting the offset while it moves,
// deciding the outcome on release, and finding where the row comes to rest.
TEST(ListRows, SwipeDragThresholdsAndSettling)
{
    // No axis is chosen until the movement reaches 8, so 7.9 is still undecided. Horizontal must
    // then be strictly larger, and a tie such as 9,9 goes to vertical. NaN stays undecided.
    struct AxisCase {
        double dx, dy;
        DragAxis want;
    };
    const AxisCase axes[] = {
        {7.9, 0, DragAxis::undecided},
        {-5, 5, DragAxis::undecided},
        {8, 0, DragAxis::horizontal},
        {-12, 11, DragAxis::horizontal},
        {9, 9, DragAxis::vertical},
        {2, -8, DragAxis::vertical},
        {std::numeric_limits<double>::quiet_NaN(), 0, DragAxis::undecided},
    };
    for (const AxisCase &c : axes) {
        EXPECT_EQ(dragAxis(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
    }

    // In order: the leading strip of 80, the trailing strip of 160, the full extent of 400, and
    // whether a full swipe is allowed. Negative offsets uncover the trailing side, positive ones
    // the leading side.
    const SwipeLimits both{80, 160, 400, true};
    const SwipeLimits trailingOnly{0, 160, 400, false};
    // A side opens at half its strip: 40 of 80 when leading, 80 of 160 when trailing. A full swipe
    // begins at 280, which is 0.7 of 400. A side without a strip stays closed however far it is
    // dragged, although any offset is past half of zero.
    struct SettleCase {
        SwipeLimits limits;
        double offset;
        double clamped;
        SwipeOutcome outcome;
    };
    const SettleCase settles[] = {
        {both, -79, -79, SwipeOutcome::closed},
        {both, -80, -80, SwipeOutcome::openTrailing},
        {both, -279, -279, SwipeOutcome::openTrailing},
        {both, -280, -280, SwipeOutcome::fullSwipe},
        {both, -900, -400, SwipeOutcome::fullSwipe},
        {both, 39, 39, SwipeOutcome::closed},
        {both, 40, 40, SwipeOutcome::openLeading},
        {both, 300, 80, SwipeOutcome::openLeading},
        {trailingOnly, 50, 0, SwipeOutcome::closed},            // no leading side
        {trailingOnly, -900, -160, SwipeOutcome::openTrailing}, // no full swipe: stops at the strip
        {SwipeLimits{}, -50, 0, SwipeOutcome::closed},
    };
    for (const SettleCase &c : settles) {
        EXPECT_EQ(clampSwipeOffset(c.offset, c.limits), c.clamped) << c.offset;
        // settleSwipe gets the raw offset, not the clamped one, so it has to respect missing sides
        // and a disabled full swipe by itself.
        EXPECT_EQ(settleSwipe(c.offset, c.limits), c.outcome) << c.offset;
    }
    // An opened row rests at the full strip, not where it was let go: released at -80 it moves on
    // to -160.
    EXPECT_EQ(restingOffset(SwipeOutcome::openTrailing, both), -160);
    EXPECT_EQ(restingOffset(SwipeOutcome::openLeading, both), 80);
    EXPECT_EQ(restingOffset(SwipeOutcome::fullSwipe, both), -400);
    EXPECT_EQ(restingOffset(SwipeOutcome::closed, both), 0);
}

TEST(ListItemRows, BadgeJsonSidesAndTexts)
{
    EXPECT_EQ(decodeListItemBadges(R"([{"icon":"star","icon_variant":"filled","color":"#FFCC00"}])"),
              (std::vector<ListItemBadgeSpec>{{"star", "filled", "#FFCC00"}}));
    // As with swipe actions, a missing or wrongly typed field empties the whole result, and so
    // does broken JSON or an element that is not an object.
    for (const char *bad : {"", "{}", "[{\"icon\":\"star\",\"color\":\"#FFCC00\"}]",
                            "[{\"icon\":\"star\",\"icon_variant\":1,\"color\":\"#FFCC00\"}]", "[[]]", "[{"}) {
        EXPECT_TRUE(decodeListItemBadges(bad).empty()) << bad;
    }

    // The icon is a fallback for an empty value: with no type either, the side becomes type
    // "icon", while a given type such as "avatar" is kept and takes the icon as its value. A value
    // without a type passes through unchanged.
    struct SideCase {
        const char *type, *value, *icon;
        const char *wantType, *wantValue;
    };
    const SideCase sides[] = {
        {"", "", "star", "icon", "star"},
        {"monogram", "john", "", "monogram", "john"},
        {"avatar", "", "person", "avatar", "person"},
        {"", "x", "", "", "x"},
        {"", "", "", "", ""},
    };
    for (const SideCase &c : sides) {
        const ItemSide s = itemSide(c.type, c.value, c.icon);
        EXPECT_EQ(s.type, c.wantType);
        EXPECT_EQ(s.value, c.wantValue);
    }

    // The monogram is the first two characters as a reader sees them, in upper case. Cutting by
    // bytes or code points would separate the accent from its E, or split the flag, which is made
    // of two code points. A single character is enough, and invalid UTF-8 gives an empty text.
    struct MonogramCase {
        std::string value, want;
    };
    const MonogramCase monograms[] = {
        {"john", "JO"},
        {"j", "J"},
        {"", ""},
        {"e\u0301mile", "E\u0301M"},                        // a combining accent stays with its letter
        {"\U0001F1EB\U0001F1F7x", "\U0001F1EB\U0001F1F7X"}, // a flag is one character
        {"\xff\xfe", ""},                                   // not UTF-8
    };
    for (const MonogramCase &c : monograms) {
        EXPECT_EQ(monogramText(c.value), c.want) << c.value;
    }

    // A label that was given wins. Without one the icon's name is made readable by turning
    // underscores and hyphens into spaces, leaving its case alone.
    EXPECT_EQ(iconButtonLabel("", "delete_forever"), "delete forever");
    EXPECT_EQ(iconButtonLabel("", "more-vert_x"), "more vert x");
    EXPECT_EQ(iconButtonLabel("Options", "more_vert"), "Options");
}

} // namespace
} // namespace ferro
