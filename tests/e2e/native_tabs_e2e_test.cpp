// The tab shell end to end: the example app's tab shell (three tabs with
// their own stacks, a search tab, an in-tree top bar, bottom navigation and
// modal) published by PHP, drawn by the host, tapped through XTest, with
// the events PHP received read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "per_tab_content.h"
#include "root_tabs_renderer.h"
#include "search_tab.h"
#include "stack_view.h"
#include "tab_selection.h"
#include "tree_renderer.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::NativeHarness;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

// Node ids of the example's shell (examples/notes/app/Native/TabsShell.php).
constexpr uint32_t kRoot = 1, kInboxItem = 102, kMeItem = 103, kSearchItem = 104;
constexpr uint32_t kOpenNote = 21, kToInbox = 32, kOpenMessage = 31;

RootTabsProbe shell()
{
    // The shell draws the tree's root itself: its widget is the root widget.
    FerroTreeRenderer *s = harness().screen();
    return rootTabsProbe(s ? s->rootWidget() : nullptr);
}

// A node view anywhere below 'from', breadth first.
NodeView *findBelow(NodeView *from, uint32_t id)
{
    std::vector<NodeView *> pending{from};
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i] && pending[i]->id() == id) {
            return pending[i];
        }
        if (pending[i]) {
            pending.insert(pending.end(), pending[i]->children().begin(), pending[i]->children().end());
        }
    }
    return nullptr;
}

// The node view of an id on the top level of a tab's page.
NodeView *onPage(int tab, uint32_t id)
{
    PerTabContent *page = shell().page ? shell().page(tab) : nullptr;
    return page ? findBelow(page->topScreen(), id) : nullptr;
}

std::vector<nlohmann::json> eventsSince(std::size_t from)
{
    std::vector<nlohmann::json> all = harness().events();
    return {all.begin() + std::min(from, all.size()), all.end()};
}

int count(const std::vector<nlohmann::json> &events, int type, uint32_t node)
{
    return int(std::count_if(events.begin(), events.end(),
                             [&](const nlohmann::json &e) { return e["type"] == type && e["node_id"] == node; }));
}

uint32_t pressOf(uint32_t item)
{
    for (const NodePtr &child : harness().screen()->rootNode()->children()) {
        if (child->id == item) {
            return child->onPress;
        }
    }
    return 0;
}

std::size_t depthOf(int tab)
{
    PerTabContent *page = shell().page(tab);
    return page && page->stack() ? page->stack()->depth() : 0;
}

// Leaves the route however the test ends, so the next test's route can run.
struct LeaveRoute {
    ~LeaveRoute()
    {
        if (harness().requestRunning()) {
            harness().leave();
        }
    }
};

bool waitQuiet() // events PHP might still be sent have had time to arrive
{
    test::spinFor(600ms);
    return true;
}

// The share of red badge pixels inside a widget's box.
double redShare(GtkWidget *w)
{
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(w, harness().window(), &r)) {
        return 0;
    }
    const test::Pixels px = harness().draw();
    int red = 0, all = 0;
    for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y) {
        for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x) {
            const auto p = px.at(x, y);
            red += (p[0] > 200 && p[1] < 90 && p[2] < 90) ? 1 : 0;
            ++all;
        }
    }
    return all ? double(red) / all : 0;
}

GtkWidget *descendant(GtkWidget *from, const char *name)
{
    if (!from) {
        return nullptr;
    }
    if (g_strcmp0(gtk_widget_get_name(from), name) == 0) {
        return from;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(from); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *found = descendant(c, name)) {
            return found;
        }
    }
    return nullptr;
}

TEST(NativeTabs, TabsFollowPhpAndEachKeepsItsOwnStack)
{
    NativeHarness &h = harness();
    LeaveRoute leave;
    h.open("/_test/native/tabs");
    ASSERT_TRUE(h.waitForScreen(kRoot)) << "no tab shell";
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kOpenNote) != nullptr; })) << "the home tab shows no screen";
    EXPECT_EQ(shell().selection->selection(), "home");

    // The inbox tab's badge: its text on a red capsule.
    GtkWidget *badge = descendant(shell().button("inbox"), "ferro-nav-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(badge)), "3");
    EXPECT_GT(redShare(badge), 0.4) << "no red capsule under the badge";

    // Tapping Inbox sends one press with its callback; PHP's publish moves the selection.
    std::size_t mark = h.events().size();
    ASSERT_TRUE(h.clickWidget(shell().button("inbox")));
    ASSERT_TRUE(h.waitFor([] {
        return onPage(1, kOpenMessage) != nullptr && shell().visiblePage == shell().page(1)->widget();
    })) << "the inbox page did not come";
    EXPECT_EQ(shell().selection->selection(), "inbox");
    EXPECT_FALSE(shell().selection->pending());
    std::vector<nlohmann::json> sent = eventsSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(count(sent, 0, kInboxItem), 1);
    EXPECT_EQ(sent.front()["callback_id"], pressOf(kInboxItem));

    // A push inside Inbox hides the tab bar; the user's back there is one
    // system-back event, and PHP's answer sends nothing more.
    ASSERT_TRUE(h.clickWidget(nodeViewWidget(*onPage(1, kOpenMessage))));
    ASSERT_TRUE(h.waitFor([] { return depthOf(1) == 2 && onPage(1, 50) != nullptr; })) << "no pushed message level";
    EXPECT_FALSE(gtk_widget_get_visible(shell().bar)) << "a pushed level shows the tab bar";
    mark = h.events().size();
    ASSERT_TRUE(h.waitFor([] { return !shell().page(1)->stack()->transitionRunning(); })) << "the push never ended";
    GtkWidget *back = descendant(shell().page(1)->stack()->visibleWidget(), "ferro-tab-stack-back");
    ASSERT_NE(back, nullptr) << "no back control on the pushed level";
    ASSERT_TRUE(h.clickWidget(back));
    ASSERT_TRUE(h.waitFor([] { return depthOf(1) == 1 && onPage(1, kOpenMessage) != nullptr; }));
    waitQuiet();
    sent = eventsSince(mark);
    EXPECT_EQ(count(sent, 8, 0), 1) << "one level back is one system-back event";
    EXPECT_EQ(sent.size(), 1u) << "PHP's answer echoed back";
    EXPECT_TRUE(gtk_widget_get_visible(shell().bar));

    // Home: a push there, then PHP moves to the inbox by itself.
    ASSERT_TRUE(h.clickWidget(shell().button("home")));
    ASSERT_TRUE(
        h.waitFor([] { return onPage(0, kOpenNote) != nullptr && shell().visiblePage == shell().page(0)->widget(); }));
    ASSERT_TRUE(h.clickWidget(nodeViewWidget(*onPage(0, kOpenNote))));
    ASSERT_TRUE(h.waitFor([] { return depthOf(0) == 2 && onPage(0, kToInbox) != nullptr; })) << "no pushed note level";
    mark = h.events().size();
    ASSERT_TRUE(h.waitFor([] { return !shell().page(0)->stack()->transitionRunning(); })) << "the push never ended";
    ASSERT_TRUE(h.clickWidget(nodeViewWidget(*onPage(0, kToInbox))));
    ASSERT_TRUE(h.waitFor([] { return shell().visiblePage == shell().page(1)->widget(); }))
        << "the publish did not select the inbox";
    EXPECT_EQ(shell().selection->selection(), "inbox");
    waitQuiet();
    EXPECT_EQ(eventsSince(mark).size(), 1u) << "a selection made by a publish sent a press";

    // Back to Home: PHP shows its note again, and the note is still pushed.
    ASSERT_TRUE(h.clickWidget(shell().button("home")));
    ASSERT_TRUE(
        h.waitFor([] { return shell().visiblePage == shell().page(0)->widget() && !shell().selection->pending(); }));
    EXPECT_EQ(depthOf(0), 2u) << "Home lost its stack";
    EXPECT_NE(onPage(0, kToInbox), nullptr);
    EXPECT_TRUE(h.leave());
}

TEST(NativeTabs, ATapOvertakenBeforePhpAnswersIsSentAgainOnce)
{
    NativeHarness &h = harness();
    LeaveRoute leave;
    h.open("/_test/native/tabs/slow"); // each tab press takes PHP 1.5 s
    ASSERT_TRUE(h.waitForScreen(kRoot));
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kOpenNote) != nullptr; }));
    const std::size_t mark = h.events().size();
    ASSERT_TRUE(h.clickWidget(shell().button("inbox")));
    ASSERT_TRUE(h.waitFor([] { return shell().selection->pending() == std::optional<std::string>("inbox"); }));
    ASSERT_TRUE(h.clickWidget(shell().button("me")));
    ASSERT_TRUE(h.waitFor([] { return shell().selection->selection() == "me"; }));
    EXPECT_EQ(shell().selection->pending(), std::optional<std::string>("me"));
    EXPECT_EQ(shell().selection->superseded(), (std::set<std::string>{"inbox"}));
    // PHP answers Inbox first: Me stays selected and its press goes again.
    ASSERT_TRUE(h.waitFor([&] { return count(eventsSince(mark), 0, kMeItem) >= 2; }, 10s));
    EXPECT_EQ(shell().selection->selection(), "me");
    ASSERT_TRUE(h.waitFor([] { return !shell().selection->pending(); }, 10s));
    waitQuiet();
    waitQuiet();
    const std::vector<nlohmann::json> sent = eventsSince(mark);
    EXPECT_EQ(count(sent, 0, kInboxItem), 1);
    EXPECT_EQ(count(sent, 0, kMeItem), 2) << "the newest tap is sent again exactly once";
    EXPECT_EQ(shell().selection->selection(), "me");
    EXPECT_EQ(shell().visiblePage, shell().page(2)->widget());
    EXPECT_TRUE(h.leave());
}

bool typeText(const std::string &text)
{
    for (char c : text) {
        if (!harness().key(std::string(1, c))) {
            return false;
        }
    }
    return true;
}

TEST(NativeTabs, StaticSearchFiltersOnTheDeviceAndDynamicSearchSendsTheDebouncedQuery)
{
    NativeHarness &h = harness();
    LeaveRoute leave;
    h.open("/_test/native/tabs");
    ASSERT_TRUE(h.waitForScreen(kRoot));
    ASSERT_NE(shell().button("search"), nullptr) << "static mode with items shows the search tab";
    std::size_t mark = h.events().size();
    ASSERT_TRUE(h.clickWidget(shell().button("search")));
    ASSERT_TRUE(h.waitFor([] { return shell().search && shell().visiblePage == shell().search->widget(); }));
    EXPECT_EQ(shell().selection->selection(), "search");
    SearchTab *search = shell().search;
    EXPECT_EQ(search->shownRows().size(), 6u);
    gtk_widget_grab_focus(search->entry());
    ASSERT_TRUE(typeText("eco"));
    ASSERT_TRUE(h.waitFor([&] { return search->query() == "eco"; }));
    EXPECT_TRUE(search->shownRows().empty()) << "accents folded: \"eco\" found \"Économie\"";
    gtk_editable_set_text(GTK_EDITABLE(search->entry()), "");
    EXPECT_EQ(search->shownRows().size(), 6u);
    ASSERT_TRUE(h.type("CAF", 60));
    ASSERT_TRUE(h.waitFor([&] { return search->query() == "CAF"; }));
    EXPECT_EQ(search->shownRows(), (std::vector<std::size_t>{0})) << "no case-insensitive match of Café";
    waitQuiet();
    std::vector<nlohmann::json> sent = eventsSince(mark);
    EXPECT_EQ(count(sent, 0, kSearchItem), 1) << "the search tab's press";
    EXPECT_EQ(sent.size(), 1u) << "static search told PHP something";
    EXPECT_TRUE(h.leave());

    h.open("/_test/native/tabs/dynamic");
    ASSERT_TRUE(h.waitForScreen(kRoot));
    ASSERT_NE(shell().button("search"), nullptr) << "dynamic mode always shows the search tab";
    ASSERT_TRUE(h.clickWidget(shell().button("search")));
    ASSERT_TRUE(h.waitFor([] { return shell().search && shell().visiblePage == shell().search->widget(); }));
    search = shell().search;
    // The shell may be the same widget as on the last route: its field
    // keeps its text, so it starts empty here (and that change is sent).
    gtk_editable_set_text(GTK_EDITABLE(search->entry()), "");
    test::spinFor(3000ms);
    EXPECT_EQ(search->emptyTitle(), "Type to search");
    mark = h.events().size();
    gtk_widget_grab_focus(search->entry());
    ASSERT_TRUE(typeText("gro"));
    ASSERT_TRUE(h.waitFor([&] { return search->shownRows().size() == 1; })) << "PHP's results not shown";
    waitQuiet();
    sent = eventsSince(mark);
    ASSERT_EQ(sent.size(), 1u) << "not one debounced query";
    EXPECT_EQ(sent[0]["type"], 2);
    EXPECT_EQ(sent[0]["node_id"], 0);
    EXPECT_EQ(sent[0]["text"], "gro");
    EXPECT_TRUE(h.leave());
}

// The screen of /_test/native/tabs/bar and its text.
constexpr uint32_t kBarScreen = 2, kBarQuery = 21;

// The colour inside the home page's screen (its node's frame, in a node
// widget as large as the page) and some way below it, on the page.
std::pair<std::array<int, 4>, std::array<int, 4>> screenAndPageColours()
{
    NodeView *view = onPage(0, kBarScreen);
    graphene_rect_t r;
    EXPECT_TRUE(gtk_widget_compute_bounds(nodeViewWidget(*view), harness().window(), &r));
    const Rect &frame = view->frameRect();
    const test::Pixels px = harness().draw();
    const int x = int(r.origin.x + frame.x + frame.width / 2);
    const double top = r.origin.y + frame.y;
    return {px.at(x, int(top + frame.height / 2)), px.at(x, int(top + frame.height + 60))};
}

TEST(NativeTabs, TabScreensBarSearchSendsOneDebouncedQueryUnlessTheLevelHoldsTheSearchTab)
{
    NativeHarness &h = harness();
    LeaveRoute leave;
    // The example's shell sets a placeholder, but its levels carry the
    // search tab's item: no field in their bars.
    h.open("/_test/native/tabs");
    ASSERT_TRUE(h.waitForScreen(kRoot));
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kOpenNote) != nullptr; }));
    EXPECT_EQ(shell().page(0)->searchField(0), nullptr) << "a level with the search tab's item has a bar field";
    EXPECT_TRUE(h.leave());

    h.open("/_test/native/tabs/bar");
    ASSERT_TRUE(h.waitForScreen(kRoot));
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kBarQuery) != nullptr; }));
    GtkWidget *field = shell().page(0)->searchField(0);
    ASSERT_NE(field, nullptr) << "no search field in the tab screen's bar";
    ASSERT_TRUE(gtk_widget_get_mapped(field));
    gchar *placeholder = nullptr;
    g_object_get(field, "placeholder-text", &placeholder, nullptr);
    EXPECT_STREQ(placeholder, "Find");
    g_free(placeholder);
    const std::size_t mark = h.events().size();
    ASSERT_TRUE(h.clickWidget(field));
    ASSERT_TRUE(h.type("fig", 60));
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kBarQuery)->node()->props.getString("text") == "Query: fig"; }))
        << "PHP's answer to the query not drawn";
    waitQuiet();
    const std::vector<nlohmann::json> sent = eventsSince(mark);
    ASSERT_EQ(sent.size(), 1u) << "not one debounced text event";
    EXPECT_EQ(sent[0]["type"], 2);
    EXPECT_EQ(sent[0]["node_id"], kRoot) << "the event names the level's node";
    EXPECT_EQ(sent[0]["text"], "fig");
    EXPECT_NE(sent[0]["callback_id"], 0);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(shell().page(0)->searchField(0))), "fig")
        << "the publish cleared the field";
    EXPECT_TRUE(h.leave());
}

TEST(NativeTabs, DarkDrawsTheShellDarkWhileTheDesktopIsLightAndOtherwiseItFollowsTheDesktop)
{
    NativeHarness &h = harness();
    LeaveRoute leave;
    h.open("/_test/native/tabs/bar");
    ASSERT_TRUE(h.waitForScreen(kRoot));
    ASSERT_EQ(h.screen()->context().scheme, ColorScheme::light) << "the desktop is not light here";
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kBarScreen) != nullptr; }));
    auto [screen, page] = screenAndPageColours();
    EXPECT_TRUE(test::near(screen, 255, 255, 255)) << screen[0] << "," << screen[1] << "," << screen[2];
    EXPECT_GT(page[0] + page[1] + page[2], 3 * 200) << "the page is not light with \"dark\" false";
    // With "dark" false the shell follows the desktop's scheme as it changes.
    h.screen()->setColorScheme(ColorScheme::dark);
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kBarScreen)->colorScheme() == ColorScheme::dark; }));
    std::tie(screen, page) = screenAndPageColours();
    EXPECT_TRUE(test::near(screen, 0x30, 0x30, 0x30)) << screen[0] << "," << screen[1] << "," << screen[2];
    h.screen()->setColorScheme(ColorScheme::light);
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kBarScreen)->colorScheme() == ColorScheme::light; }));
    std::tie(screen, page) = screenAndPageColours();
    EXPECT_TRUE(test::near(screen, 255, 255, 255)) << screen[0] << "," << screen[1] << "," << screen[2];
    EXPECT_TRUE(h.leave());

    h.open("/_test/native/tabs/bar?dark=1");
    ASSERT_TRUE(h.waitForScreen(kRoot));
    ASSERT_TRUE(h.waitFor([] {
        NodeView *v = onPage(0, kBarScreen);
        return v && v->colorScheme() == ColorScheme::dark;
    })) << "the tab page does not draw in the dark scheme";
    ASSERT_TRUE(h.settle());
    std::tie(screen, page) = screenAndPageColours();
    EXPECT_TRUE(test::near(screen, 0x30, 0x30, 0x30)) << screen[0] << "," << screen[1] << "," << screen[2];
    EXPECT_TRUE(test::near(page, 0, 0, 0)) << page[0] << "," << page[1] << "," << page[2];
    EXPECT_EQ(h.screen()->context().scheme, ColorScheme::light) << "the desktop's scheme moved";
    EXPECT_TRUE(h.leave());
}

TEST(NativeTabs, TheRootsPaddingBackgroundAndTapDoNotApplyAroundTheShell)
{
    NativeHarness &h = harness();
    LeaveRoute leave;
    h.open("/_test/native/tabs/bar?styled=1");
    ASSERT_TRUE(h.waitForScreen(kRoot));
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kBarScreen) != nullptr; }));
    ASSERT_NE(h.screen()->rootNode()->onPress, 0u) << "the route gave the root no tap";
    ASSERT_TRUE(h.screen()->rootNode()->layout) << "the route gave the root no padding";

    // The shell takes the whole window, its screen the whole width.
    GtkWidget *shellWidget = h.screen()->rootWidget();
    graphene_rect_t b{};
    ASSERT_TRUE(gtk_widget_compute_bounds(shellWidget, h.window(), &b));
    EXPECT_EQ(b.origin.x, 0);
    EXPECT_EQ(b.origin.y, 0);
    EXPECT_EQ(b.size.width, NativeHarness::kWidth);
    EXPECT_EQ(b.size.height, NativeHarness::kHeight);
    EXPECT_EQ(gtk_widget_get_width(nodeViewWidget(*onPage(0, kBarScreen))), NativeHarness::kWidth);

    // No red of the root around the shell.
    const test::Pixels px = h.draw();
    for (const auto &[x, y] : {std::pair{2, 2}, std::pair{20, NativeHarness::kHeight / 2},
                               std::pair{NativeHarness::kWidth - 3, NativeHarness::kHeight / 2},
                               std::pair{NativeHarness::kWidth / 2, NativeHarness::kHeight - 3}}) {
        EXPECT_FALSE(test::near(px.at(x, y), 0xFF, 0, 0)) << x << "," << y << " " << test::rgb(px.at(x, y));
    }

    // The page takes the pointer for the shell, and a click on it sends PHP
    // no press of the root.
    GtkWidget *page = shell().visiblePage;
    ASSERT_TRUE(page);
    graphene_rect_t p{};
    ASSERT_TRUE(gtk_widget_compute_bounds(page, h.window(), &p));
    GtkWidget *picked = gtk_widget_pick(h.window(), p.origin.x + p.size.width / 2, p.origin.y + p.size.height / 2,
                                        GTK_PICK_DEFAULT);
    ASSERT_TRUE(picked);
    EXPECT_TRUE(picked == shellWidget || gtk_widget_is_ancestor(picked, shellWidget));
    for (GtkWidget *w = picked; w; w = gtk_widget_get_parent(w)) {
        const NodeView *v = nodeViewOf(w);
        EXPECT_FALSE(v && v->id() == kRoot) << "the root's node view takes the pointer";
    }
    const std::size_t mark = h.events().size();
    ASSERT_TRUE(h.clickWidget(page));
    waitQuiet();
    EXPECT_EQ(count(eventsSince(mark), 0, kRoot), 0) << "the root's tap was sent";
    EXPECT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
