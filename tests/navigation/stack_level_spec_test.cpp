// What a stack level shows, read from its node: rows of props and children.
#include <gtest/gtest.h>

#include "chrome_rules.h"
#include "stack_level_spec.h"

namespace ferro {
namespace {

NodePtr node(uint32_t id, std::string type, std::vector<GenericProps::Entry> props = {}, NodeList children = {},
             std::optional<NodeStyle> style = std::nullopt)
{
    return FerroUINode::make(id, std::move(type), std::nullopt, style, GenericProps(std::move(props)), 0, 0,
                             std::move(children));
}

// 'font' is the family the font hook finds, or null for none. (A plain
// pointer: GCC 12 under ThreadSanitizer takes a captured empty optional
// string for an uninitialised one.)
StackLevelSpec describe(const NodePtr &n, const char *font = nullptr)
{
    // Only "ferro_drawer" counts as a host type here. The font lookup ignores the name it is asked
    // for, so the argument alone decides whether a font is found.
    return describeStackLevel(
        *n, [](std::string_view t) { return t == "ferro_drawer"; },
        [font](const std::string &) { return font ? std::optional<std::string>(font) : std::nullopt; });
}

TEST(StackLevelSpec, BarSchemeFromTheTextColoursLuminance)
{
    struct Case {
        uint32_t argb;
        std::optional<ColorScheme> scheme;
    };
    // Light text asks for the dark scheme and dark text for the light one. The grey pair encloses
    // the limit from both sides, at 0.498 and 0.502, and a colour of 0 means none was set, so no
    // scheme is chosen.
    for (const Case &c : {Case{0, std::nullopt}, Case{0xFFFFFFFF, ColorScheme::dark},
                          Case{0xFF000000, ColorScheme::light}, Case{0xFF808080, ColorScheme::dark}, // 128/255 = 0.502
                          Case{0xFF7F7F7F, ColorScheme::light},                                      // 127/255 = 0.498
                          Case{0xFF00FF00, ColorScheme::dark},                                       // 0.587
                          Case{0xFFFF0000, ColorScheme::light}}) {
        EXPECT_EQ(barSchemeForText(c.argb), c.scheme) << std::hex << c.argb;
    }
}

TEST(StackLevelSpec, TitleModeAndPrincipalTitle)
{
    struct Case {
        const char *mode;
        const char *subtitle;
        bool fontFound, titleNode;
        TitleDisplayMode expected;
        bool principal;
    };
    // The principal title needs inline mode, no title child, and a subtitle or a found font;
    // "large" with a subtitle does not get it. A title child turns "large" into inline and leaves
    // the principal title off even with a subtitle. The mode is matched by exact case, so "Large"
    // falls back to inline.
    for (const Case &c : {
             Case{"inline", "", false, false, TitleDisplayMode::inlineTitle, false},
             Case{"inline", "sub", false, false, TitleDisplayMode::inlineTitle, true},
             Case{"inline", "", true, false, TitleDisplayMode::inlineTitle, true},
             Case{"large", "sub", false, false, TitleDisplayMode::large, false},
             Case{"automatic", "", true, false, TitleDisplayMode::automatic, false},
             Case{"Large", "", false, false, TitleDisplayMode::inlineTitle, false},
             Case{"large", "sub", false, true, TitleDisplayMode::inlineTitle, false},
         }) {
        NodeList children;
        if (c.titleNode) {
            children.push_back(node(9, "top_bar_title"));
        }
        // The font name is set in every case, so only the lookup's answer separates the rows with
        // a font from those without.
        auto n = node(1, "ferro_root_stack",
                      {{"display_mode", std::string(c.mode)},
                       {"subtitle", std::string(c.subtitle)},
                       {"font_name", std::string("Serif")}},
                      children);
        StackLevelSpec s = describe(n, c.fontFound ? "DejaVuSerif" : nullptr);
        EXPECT_EQ(s.mode, c.expected) << c.mode << " " << c.subtitle;
        EXPECT_EQ(s.principalTitle, c.principal) << c.mode << " " << c.subtitle << " " << c.fontFound;
    }
}

TEST(StackLevelSpec, ChildrenByTypeAndTheContentSkipsHostTypes)
{
    auto drawer = node(2, "ferro_drawer");
    auto a1 = node(3, "top_bar_action");
    auto title1 = node(4, "top_bar_title");
    auto title2 = node(5, "top_bar_title");
    auto bar = node(6, "bottom_bar");
    auto content = node(7, "column");
    auto a2 = node(8, "top_bar_action");
    auto later = node(10, "text");
    // The order is chosen to catch a wrong pick: the drawer stands before the content and must be
    // skipped, and the text after the column must not replace it. The two actions are kept in
    // child order although other children stand between them.
    StackLevelSpec s = describe(node(1, "ferro_root_stack", {}, {drawer, a1, title1, title2, bar, content, a2, later}));
    EXPECT_EQ(s.actions, (NodeList{a1, a2}));
    // With two title children the first one wins.
    EXPECT_EQ(s.titleNode, title1);
    EXPECT_EQ(s.bottomBar, bar);
    EXPECT_EQ(s.content, content);
}

TEST(StackLevelSpec, SearchFieldSettings)
{
    struct Case {
        const char *scroll;
        bool always;
    };
    for (const Case &c : {Case{"collapse", true}, Case{"pinned", true}, Case{"Pinned", false}, Case{"", false}}) {
        auto n = node(77, "ferro_root_stack",
                      {{"search_placeholder", std::string("Find")},
                       {"search_on_query", int64_t(12)},
                       {"scroll_behavior", std::string(c.scroll)}});
        StackLevelSpec s = describe(n);
        EXPECT_EQ(s.search.alwaysVisible, c.always) << c.scroll;
        EXPECT_EQ(s.search.callbackId, 12u);
        // The id of the level's own node, not of a child.
        EXPECT_EQ(s.search.nodeId, 77u);
        // No debounce is set in the props, so this is the default.
        EXPECT_EQ(s.search.debounceMs, 300);
    }
}

TEST(StackLevelSpec, TabLevelSearchFieldIsLeftToTheSearchTabsItem)
{
    const GenericProps::Entry find{"nav_search_placeholder", std::string("Find")};
    const GenericProps::Entry query{"nav_search_on_query", int64_t(9)};
    // One item used at two depths: as a direct child it takes the search field away from the
    // level, further down it does not.
    const NodePtr searchItem = node(6, "bottom_nav_item", {{"search", true}});
    struct Case {
        const char *name;
        std::vector<GenericProps::Entry> props;
        NodeList children;
        std::string placeholder;
        uint32_t callback;
        int64_t debounce;
    };
    // The search tab's item empties only the placeholder; the callback id and the debounce are
    // still read. The stack's own prop names mean nothing on a tab level, so that row gets
    // callback 0. An explicit debounce of 0 is kept and not replaced by the default of 300.
    const Case cases[] = {
        {"plain", {find, query}, {node(5, "column")}, "Find", 9, 300},
        {"the search tab's item", {find, query}, {node(5, "column"), searchItem}, "", 9, 300},
        {"an ordinary tab's item", {find, query}, {node(7, "bottom_nav_item", {{"search", false}})}, "Find", 9, 300},
        {"a search item further down", {find, query}, {node(5, "column", {}, {searchItem})}, "Find", 9, 300},
        {"no placeholder", {query}, {}, "", 9, 300},
        {"the stack's prop names", {{"search_placeholder", std::string("Find")}}, {}, "", 0, 300},
        {"no debounce", {find, query, {"nav_search_debounce_ms", int64_t(0)}}, {}, "Find", 9, 0},
    };
    for (const Case &c : cases) {
        const SearchFieldSpec s = tabLevelSearchField(*node(40, "ferro_root_tabs", c.props, c.children));
        EXPECT_EQ(s.placeholder, c.placeholder) << c.name;
        EXPECT_EQ(s.callbackId, c.callback) << c.name;
        EXPECT_EQ(s.nodeId, 40u) << c.name;
        EXPECT_EQ(s.debounceMs, c.debounce) << c.name;
        EXPECT_FALSE(s.alwaysVisible) << c.name;
    }
}

TEST(StackLevelSpec, BottomBarBackgroundBySchemeAndActionMenus)
{
    NodeStyle styled;
    // Colours are stored as signed 32-bit values widened to 64 bits, so 0xFF112233 is held as
    // -15654349. The result has to come back as the unsigned 0xFF112233, without the sign bits.
    styled.bgColor = int64_t(int32_t(0xFF112233));
    struct Case {
        std::optional<int64_t> dark;
        bool style;
        ColorScheme scheme;
        uint32_t expected;
    };
    // The dark colour counts only in the dark scheme. Without one the style's background is used,
    // and with neither the result is 0.
    for (const Case &c : {Case{int64_t(int32_t(0xFF445566)), true, ColorScheme::dark, 0xFF445566},
                          Case{std::nullopt, true, ColorScheme::dark, 0xFF112233},
                          Case{int64_t(int32_t(0xFF445566)), true, ColorScheme::light, 0xFF112233},
                          Case{std::nullopt, false, ColorScheme::dark, 0}}) {
        std::vector<GenericProps::Entry> props;
        // The prop is left out altogether when the case has no dark colour, so the fallback is
        // tested with a missing entry and not with a zero.
        if (c.dark) {
            props.emplace_back("dark_bg_color", *c.dark);
        }
        auto first = node(2, "row", props, {}, c.style ? std::optional<NodeStyle>(styled) : std::nullopt);
        EXPECT_EQ(bottomBarBackground(*first, c.scheme), c.expected);
    }

    auto plain = describeBarAction(*node(3, "top_bar_action"));
    EXPECT_EQ(plain.icon, "ellipsis");
    EXPECT_TRUE(plain.entries.empty());
    auto menu = describeBarAction(
        *node(4, "top_bar_action", {{"icon", std::string("gear")}},
              {node(5, "top_bar_action", {{"label", std::string("Rename")}}),
               node(6, "top_bar_action", {{"divider", true}, {"label", std::string("ignored")}}),
               node(7, "top_bar_action",
                    {{"label", std::string("Delete")}, {"destructive", true}, {"icon", std::string("trash")}})}));
    // Stops the test on a wrong count, as the lines below index up to the third entry. The divider
    // takes a place of its own, hence 3.
    ASSERT_EQ(menu.entries.size(), 3u);
    // A menu entry without an icon stays without one; the "ellipsis" default belongs to the action
    // itself.
    EXPECT_EQ(menu.entries[0].icon, "");
    EXPECT_TRUE(menu.entries[1].divider);
    EXPECT_TRUE(menu.entries[2].destructive);
    EXPECT_EQ(menu.entries[2].icon, "trash");
}

} // namespace
} // namespace ferro
