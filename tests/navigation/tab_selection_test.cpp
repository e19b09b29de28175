// The tab shell's selection from tables: each row is a sequence of taps,
// publishes and main-queue turns on a shell of four tabs (A, B and C with
// urls and callbacks, a press-only tab P and a search tab S), with the
// presses sent, the selection and the outstanding taps after it. Then the
// owning-tab rule and the tab value used everywhere.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "tab_selection.h"

namespace ferro {
namespace {

// An onPress of 0 stands for a tab without a callback.
NodePtr item(uint32_t id, std::vector<GenericProps::Entry> props, uint32_t onPress)
{
    return FerroUINode::make(id, "bottom_nav_item", std::nullopt, std::nullopt, GenericProps(std::move(props)), onPress,
                             0, {});
}

NodePtr root(NodeList children)
{
    return FerroUINode::make(1, "ferro_root_tabs", std::nullopt, std::nullopt, GenericProps(), 0, 0,
                             std::move(children));
}

// A (cb 10), B (cb 20), C (cb 30) with urls; D has a url and no callback;
// P is press-only (cb 50); S the search tab (cb 60).
std::vector<TabItem> shell()
{
    // The node ids 101 to 106 and the callbacks come back in the presses the tests expect, so a
    // change here has to be carried over to the Press constants of the table.
    return readTabItems(*root({
        item(101, {{"id", std::string("a")}, {"url", std::string("/a")}}, 10),
        item(102, {{"id", std::string("b")}, {"url", std::string("/b")}}, 20),
        item(103, {{"id", std::string("c")}, {"url", std::string("/c")}}, 30),
        item(104, {{"id", std::string("d")}, {"url", std::string("/d")}}, 0),
        item(105, {{"id", std::string("p")}}, 50),
        item(106, {{"id", std::string("s")}, {"search", true}}, 60),
    }));
}

struct Tap {
    std::string tab;
};
struct Publish {
    std::string uri;
};
struct Turn {}; // one turn of the main queue: deferred steps run
using Step = std::variant<Tap, Publish, Turn>;

// One press as handed to the send function. The defaulted comparison lets whole vectors of presses
// be compared, order and repeats included.
struct Press {
    uint32_t callback, node;
    bool operator==(const Press &) const = default;
};

struct Row {
    const char *name;
    std::vector<Step> steps;
    std::vector<Press> presses;
    std::string selection;
    // The newest tap that no publish has answered yet, or nothing once the selection is settled.
    std::optional<std::string> pending;
    // Earlier taps that a newer one overtook. Their answers can still arrive, and a publish into
    // one of these tabs is then taken as late, not as the user's current wish.
    std::set<std::string> superseded;
};

TEST(TabSelection, TapsAndPublishesFromTheTable)
{
    const Press a{10, 101}, b{20, 102}, c{30, 103}, p{50, 105}, s{60, 106};
    // Every row starts settled on "a". Take the late answer: the taps send b and c, and c
    // overtakes b; /b/7 belongs to the overtaken b, so c is sent again and stays pending. In the
    // row that searches, /b first resends c for the same reason; then the selection leaves the
    // search tab for b, whose press goes out and overtakes c, which gives b, c, s, c, b with b and
    // c superseded.
    const std::vector<Row> rows = {
        {"tap on the published tab sends nothing", {Tap{"a"}}, {}, "a", std::nullopt, {}},
        {"tap on another tab: pending", {Tap{"b"}}, {b}, "b", "b", {}},
        {"the answer settles it", {Tap{"b"}, Publish{"/b"}}, {b}, "b", std::nullopt, {}},
        {"a second tap overtakes the first", {Tap{"b"}, Tap{"c"}}, {b, c}, "c", "c", {"b"}},
        {"the late answer to the first resends the newest",
         {Tap{"b"}, Tap{"c"}, Publish{"/b/7"}},
         {b, c, c},
         "c",
         "c",
         {"b"}},
        {"then the newest answer settles",
         {Tap{"b"}, Tap{"c"}, Publish{"/b"}, Publish{"/c"}},
         {b, c, c},
         "c",
         std::nullopt,
         {}},
        {"back to the published tab while a tap is out", {Tap{"b"}, Tap{"a"}}, {b, a}, "a", "a", {"b"}},
        {"an answer outside the overtaken taps settles on it",
         {Tap{"b"}, Tap{"c"}, Publish{"/d"}},
         {b, c},
         "d",
         std::nullopt,
         {}},
        {"a publish that keeps the published tab keeps the tap pending",
         {Tap{"b"}, Publish{"/a/2"}},
         {b},
         "b",
         "b",
         {}},
        {"press-only tab while settled returns to the shown tab", {Tap{"p"}, Turn{}}, {p}, "a", std::nullopt, {}},
        {"press-only tab before the turn stays selected", {Tap{"p"}}, {p}, "p", std::nullopt, {}},
        {"press-only tab while a tap is out resends that tap", {Tap{"b"}, Tap{"p"}, Turn{}}, {b, p, b}, "b", "b", {}},
        {"a tab with a url and no callback sends nothing and stays", {Tap{"d"}}, {}, "d", std::nullopt, {}},
        {"the search tab sends its press and stays, nothing pending", {Tap{"s"}}, {s}, "s", std::nullopt, {}},
        {"a navigation published while searching leaves the search tab",
         {Tap{"s"}, Publish{"/a/9"}},
         {s},
         "a",
         std::nullopt,
         {}},
        {"a late answer while searching resends the newest tap and still leaves the search tab",
         {Tap{"b"}, Tap{"c"}, Tap{"s"}, Publish{"/b"}},
         {b, c, s, c, b},
         "b",
         "b",
         {"b", "c"}},
        {"settled publish into another tab moves the selection", {Publish{"/c/1"}}, {}, "c", std::nullopt, {}},
        {"a tab value no tab has sends nothing", {Tap{"zz"}}, {}, "zz", std::nullopt, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Press> sent;
        // Stands in for the main queue: deferred steps wait here until a row's Turn runs them, so
        // a row can also look at the state before the turn.
        std::deque<std::function<void()>> queue;
        TabSelection selection(
            [&](uint32_t cb, uint32_t node) {
                sent.push_back({cb, node});
            },
            [&](std::function<void()> step) { queue.push_back(std::move(step)); });
        // Publishes /a and lets the shell appear before the first step. Presses sent here would
        // show up in the row's list, so this also checks that starting sends nothing.
        selection.evaluate(shell(), "/a");
        selection.appeared();
        for (const Step &step : row.steps) {
            if (const auto *tap = std::get_if<Tap>(&step)) {
                selection.select(tap->tab);
            } else if (const auto *publish = std::get_if<Publish>(&step)) {
                selection.evaluate(shell(), publish->uri);
            } else {
                std::deque<std::function<void()>> turn;
                // The queue is emptied before the steps run, so a step deferred by one of them
                // waits for the next turn, and the loop does not walk a container that is growing.
                turn.swap(queue);
                for (auto &f : turn) {
                    f();
                }
            }
        }
        EXPECT_EQ(sent, row.presses);
        EXPECT_EQ(selection.selection(), row.selection);
        EXPECT_EQ(selection.pending(), row.pending);
        EXPECT_EQ(selection.superseded(), row.superseded);
    }
}

TEST(TabSelection, TheBarIsToldOfEveryChangeAndADeferredStepOutlivesNothing)
{
    std::vector<std::string> shown;
    // Declared outside the block below, so the deferred step is still held after the selection it
    // came from is destroyed.
    std::deque<std::function<void()>> queue;
    {
        TabSelection selection([](uint32_t, uint32_t) {},
                               [&](std::function<void()> step) { queue.push_back(std::move(step)); });
        // Set before the first evaluate(), so the initial move to "b" is reported as well.
        selection.onChanged([&](const std::string &value) { shown.push_back(value); });
        selection.evaluate(shell(), "/b");
        selection.appeared();
        // A press-only tab tapped while settled is selected at once, and the return to the shown
        // tab is deferred. That return is the one step left in the queue.
        selection.select("p");
        EXPECT_EQ(shown, (std::vector<std::string>{"b", "p"}));
    }
    ASSERT_EQ(queue.size(), 1u);
    queue.front()(); // the shell went before the turn: nothing happens
    EXPECT_EQ(shown.size(), 2u);
}

TEST(TabSelection, ItemsWithoutIdAreSelectableAndTheirTapsSend)
{
    std::vector<Press> sent;
    // The deferring function drops its steps, which does no harm here: each of these tabs has a
    // url, so no return from a press-only tab is needed.
    TabSelection selection(
        [&](uint32_t cb, uint32_t node) {
            sent.push_back({cb, node});
        },
        [](std::function<void()>) {});
    // Builds new nodes on every call, as each publish brings a new tree. A tab without an id gets
    // a value from its position, counted from 0: "tab_0", "tab_1", "tab_2". The value therefore
    // stays the same across publishes as long as the order does.
    const auto tabs = [] {
        return readTabItems(
            *root({item(11, {{"url", std::string("/home")}}, 7), item(12, {{"url", std::string("/inbox")}}, 8),
                   item(13, {{"id", std::string("")}, {"url", std::string("/me")}}, 9)}));
    };
    selection.evaluate(tabs(), "/home");
    selection.appeared();
    EXPECT_EQ(selection.selection(), "tab_0");
    selection.select("tab_1");
    EXPECT_EQ(sent, (std::vector<Press>{{8, 12}}));
    selection.evaluate(tabs(), "/inbox");
    EXPECT_EQ(selection.selection(), "tab_1");
    EXPECT_FALSE(selection.pending());
    selection.evaluate(tabs(), "/me/settings");
    EXPECT_EQ(selection.selection(), "tab_2"); // an empty "id" counts as none
}

TEST(TabShell, OwningTabIsTheLongestUrlPrefix)
{
    // Tab i gets node id 100 + i. With active left at -1 no index matches, so no tab carries the
    // "active" prop.
    auto tabs = [](std::vector<std::string> urls, int active = -1) {
        NodeList items;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            std::vector<GenericProps::Entry> props = {{"url", urls[i]}};
            if (static_cast<int>(i) == active) {
                props.emplace_back("active", true);
            }
            items.push_back(item(uint32_t(100 + i), std::move(props), 1));
        }
        return readTabItems(*root(std::move(items)));
    };
    struct Case {
        std::vector<std::string> urls;
        std::string uri;
        std::optional<std::size_t> owner;
    };
    // A url owns itself and what follows it after a slash, so "/a" owns "/a/x" but not "/ab". "/"
    // owns just itself, and "/a/" does not own "/a/x". Of several owners the longest url wins, and
    // of equal urls the first tab. An empty url or an empty uri matches nothing.
    const std::vector<Case> cases = {
        {{"/a", "/a/b"}, "/a", 0},
        {{"/a", "/a/b"}, "/a/b", 1},
        {{"/a", "/a/b"}, "/a/b/c", 1},
        {{"/a", "/a/b"}, "/a/x", 0},
        {{"/a", "/a/b"}, "/ab", std::nullopt},
        {{"/a", "/a/b"}, "/", std::nullopt},
        {{"/", "/a"}, "/", 0},
        {{"/", "/a"}, "/x", std::nullopt},
        {{"/a/", "/b"}, "/a/x", std::nullopt},
        {{"/a/", "/b"}, "/a/", 0},
        {{"/s", "/s"}, "/s/1", 0},
        {{"", "/a"}, "/a", 1},
        {{"/a"}, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(owningTabIndex(c.uri, tabs(c.urls)), c.owner);
    }
    // Without an owning tab the active one is chosen, here index 2, and without an active one the
    // first. With no tabs at all the published value is empty.
    EXPECT_EQ(selectedTabIndex("/none", tabs({"/a", "/b", "/c"}, 2)), 2u);
    EXPECT_EQ(selectedTabIndex("/none", tabs({"/a", "/b", "/c"})), 0u);
    EXPECT_EQ(selectedTabIndex("", tabs({"/a", "/b"}, 1)), 1u);
    EXPECT_EQ(publishedTabValue("/a", {}), "");
}

TEST(TabShell, BadgesAndTitles)
{
    // The first tab has both a badge text and "news", and the third has "news" as an integer, to
    // check which wins and which type counts.
    const auto tabs = readTabItems(*root({
        item(1, {{"id", std::string("a")}, {"label", std::string("Home")}, {"badge", std::string("3")}, {"news", true}},
             0),
        item(2, {{"id", std::string("b")}, {"label", std::string("Inbox")}, {"news", true}}, 0),
        item(3, {{"id", std::string("c")}, {"label", std::string("Me")}, {"news", int64_t(1)}}, 0),
        item(4, {{"search", true}}, 0),
    }));
    EXPECT_EQ(tabBadgeText(tabs[0]), "3");
    EXPECT_EQ(tabBadgeText(tabs[1]), "\u2022");
    // An integer 1 is not the boolean true, so it gives no dot.
    EXPECT_EQ(tabBadgeText(tabs[2]), std::nullopt);
    EXPECT_EQ(tabs[3].label, "Search");
    EXPECT_EQ(tabs[3].icon, "magnifyingglass");
    EXPECT_EQ(tabs[0].icon, "circle");
    // The last argument is the value of the selected tab. "labeled" shows the title although b is
    // selected, "unlabeled" hides it even on the selected tab, and "selected" shows it on that tab
    // alone. The mode is compared with its case: "Selected" is not recognised and shows the title.
    EXPECT_EQ(tabTitle(tabs[0], "labeled", "b"), "Home");
    EXPECT_EQ(tabTitle(tabs[0], "unlabeled", "a"), "");
    EXPECT_EQ(tabTitle(tabs[0], "selected", "a"), "Home");
    EXPECT_EQ(tabTitle(tabs[1], "selected", "a"), "");
    EXPECT_EQ(tabTitle(tabs[1], "Selected", "a"), "Inbox");
}

} // namespace
} // namespace ferro
