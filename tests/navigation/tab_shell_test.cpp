// The tab shell on real widgets under Xvfb: trees of "ferro_root_tabs"
// drawn by the tree renderer, clicks through XTest (xdotool) and the events
// read back in PHP from the extension's queue. Each rule has its table:
// which level shows the tab bar, what a level shows as its bar and screen,
// the toolbar's back button, actions and menus, the title node's widgets
// across publishes, the bar's fallback colours, the tab accessory, and the
// search tab's rows and empty states. And a navigation root (a tab shell or
// a stack) drawn with no node view around it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "element_events.h"
#include "main_loop.h"
#include "node_host.h"
#include "per_tab_content.h"
#include "pixels.h"
#include "renderer_registration.h"
#include "root_tabs_renderer.h"
#include "search_tab.h"
#include "stack_view.h"
#include "tab_selection.h"
#include "tabs_toolbar.h"
#include "tree_renderer.h"
#include "x_pointer.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;

constexpr int kWidth = 400;
constexpr int kHeight = 700;
// Used both to start the engine and to read its queue in events(), so the two cannot drift apart.
constexpr const char *kScript = "tab_shell_test";

// Registered while globals are initialised, before the tests run. Googletest takes ownership, so
// the pointer must not be deleted here.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::ElementEngine(kScript));

// The events PHP has waiting as "type:callback:node".
std::vector<std::string> events()
{
    // Reading takes the events out of the queue. A test can therefore call events() just to drop
    // what came before, and a later call returns what was sent since.
    return test::waitingEvents(kScript, [](const nlohmann::json &) { return std::string(); });
}

std::vector<std::string> awaitEvents(std::size_t n) { return test::awaitEvents(events, n, 200ms); }

using Props = std::vector<GenericProps::Entry>;

NodePtr make(uint32_t id, const char *type, Props p = {}, NodeList children = {}, uint32_t onPress = 0)
{
    return FerroUINode::make(id, type, std::nullopt, std::nullopt, GenericProps(std::move(p)), onPress, 0,
                             std::move(children));
}

NodePtr text(uint32_t id, const char *s) { return make(id, "text", {{"text", std::string(s)}}); }

// Tabs A (/a) and B (/b) with callbacks 10 and 20.
NodeList tabItems()
{
    // The order fixes the page indexes used below: page(0) is tab A and page(1) is tab B.
    return {make(101, "bottom_nav_item", {{"id", std::string("a")}, {"url", std::string("/a")}}, {}, 10),
            make(102, "bottom_nav_item", {{"id", std::string("b")}, {"url", std::string("/b")}}, {}, 20)};
}

// A tabs root showing 'uri' with a bar ("nav_title"), the given props and
// children, and the two tab items after them.
NodePtr shellRoot(const std::string &uri, Props props, NodeList children)
{
    props.emplace_back("current_uri", uri);
    // The default title is added only if the caller passed no "nav_title", so the key does not
    // appear twice in the props.
    bool titled = false;
    for (const auto &[key, value] : props) {
        titled = titled || key == "nav_title";
    }
    if (!titled) {
        props.emplace_back("nav_title", std::string("Shell"));
    }
    for (NodePtr &item : tabItems()) {
        children.push_back(item);
    }
    return make(1, "ferro_root_tabs", std::move(props), std::move(children));
}

// Depth first, the widget itself before its children, so the first match in tree order wins.
// Accepts null and then finds nothing.
GtkWidget *named(GtkWidget *from, const char *name)
{
    if (!from) {
        return nullptr;
    }
    if (g_strcmp0(gtk_widget_get_name(from), name) == 0) {
        return from;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(from); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *f = named(c, name)) {
            return f;
        }
    }
    return nullptr;
}

// The node view of an id drawn anywhere below 'from' (hosts of their own included).
NodeView *drawnBelow(GtkWidget *from, uint32_t id)
{
    // Walks the widgets rather than the nodes, which is how it gets into hosts that draw a tree of
    // their own. Returns null when the id is not drawn, which the tests use to show that a node
    // was left out.
    if (NodeView *v = nodeViewOf(from); v && v->id() == id) {
        return v;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(from); c; c = gtk_widget_get_next_sibling(c)) {
        if (NodeView *v = drawnBelow(c, id)) {
            return v;
        }
    }
    return nullptr;
}

// Gives every test its own window with a tree renderer inside. A test publishes with show(), looks
// at the result through shell(), clicks with real pointer input and reads what reached PHP with
// events(). Tests with a table call TearDown() and SetUp() themselves for each row, so that no row
// inherits widgets, navigation or waiting events; googletest's own calls then open the first
// window and close the last.
class TabShell : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to come before the first window is drawn. The 0 keeps a renderer that the
        // environment already names.
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        registerNativeRenderers();
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed (scripts/apt-packages.txt)";
    }

    void SetUp() override
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
        ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window_); }));
        events();
    }

    void TearDown() override
    {
        gtk_window_destroy(GTK_WINDOW(window_));
        // Destroying the window can leave work in the main loop, so it gets time to run before the
        // queue is emptied. In the other order a late event would land in the next test.
        spinFor(50ms);
        events();
    }

    // Draws the root and lets the deferred steps (the coordinator's
    // receive, the coalesced redraws) run.
    void show(const NodePtr &root)
    {
        // Each tree gets a higher serial than the one before it, also across the rows of a table,
        // since serial_ is not reset by SetUp().
        renderer_->render(FerroUITree{++serial_, 0, root});
        // Waits until the new root is laid out at the window's width, because most checks read
        // sizes, positions or mapped widgets.
        spinUntil([&] {
            GtkWidget *r = renderer_->rootWidget();
            return r && gtk_widget_get_width(r) == kWidth;
        });
        spinFor(100ms);
    }

    // Asks afresh on every call. Members such as the visible page change with publishes and
    // clicks, so tests call this again instead of keeping a result.
    RootTabsProbe shell() const
    {
        // The shell draws the tree's root itself: its widget is the root widget.
        return rootTabsProbe(renderer_->rootWidget());
    }

    // Gives the centre of a widget as xdotool's window, x and y. A popover has a surface and an X
    // window of its own, so the position is taken against the widget's native and not against
    // window_. The surface transform adds the offset of the widget tree inside its surface: with
    // an offset of 10, a widget at x 20 and 30 wide is clicked at 10 + 20 + 15 = 45.
    std::string at(GtkWidget *w)
    {
        GtkNative *native = gtk_widget_get_native(w);
        EXPECT_TRUE(native);
        graphene_rect_t b{};
        EXPECT_TRUE(gtk_widget_compute_bounds(w, GTK_WIDGET(native), &b));
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(native, &sx, &sy);
        return "--window " + test::xidOf(GTK_WIDGET(native)) + " " +
               std::to_string(int(sx + b.origin.x + b.size.width / 2)) + " " +
               std::to_string(int(sy + b.origin.y + b.size.height / 2));
    }

    void click(GtkWidget *w)
    {
        // An unmapped widget has no place on screen to click. A failed ASSERT returns from this
        // helper only, and the calling test goes on with the failure recorded.
        ASSERT_TRUE(w && gtk_widget_get_mapped(w));
        const std::string command = "xdotool mousemove " + at(w) + " click 1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // std::system() blocks the main loop while the pointer moves, so the click is handled by
        // GTK during this wait.
        spinFor(120ms);
    }

    // The colour drawn at the middle of a widget's left edge, 4 px in.
    std::array<int, 4> colourIn(GtkWidget *w)
    {
        graphene_rect_t b{};
        EXPECT_TRUE(gtk_widget_compute_bounds(w, window_, &b));
        // Draws the whole window at its current size, so the bounds taken relative to window_ can
        // be used directly as pixel positions.
        const test::Pixels px = test::drawWindow(window_, gtk_widget_get_width(window_),
                                                 gtk_widget_get_height(window_));
        return px.at(int(b.origin.x) + 4, int(b.origin.y + b.size.height / 2));
    }

    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
    int64_t serial_ = 0;
};

TEST_F(TabShell, TheTopLevelDecidesWhetherTheTabBarShows)
{
    const NodePtr screen = make(2, "column");
    struct Row {
        const char *name;
        Props rootProps;                 // of the published root (/a)
        std::vector<std::string> cached; // URIs given a node
        // The levels above the root level; an empty path leaves the root alone.
        NavigationPath path;
        bool barShown;
    };
    // The rule comes from the top level and needs a cached node. A cached root decides by
    // "hide_tab_bar", and a cached pushed level hides the bar without asking for it. An uncached
    // top level has no say, and the root below it is not consulted, so the bar shows even over a
    // root that hides it.
    const std::vector<Row> rows = {
        {"root level", {}, {"/a"}, {}, true},
        {"root level with hide_tab_bar", {{"hide_tab_bar", true}}, {"/a"}, {}, false},
        {"pushed level", {}, {"/a", "/a/1"}, {"/a/1"}, false},
        {"pushed level not cached: no tab-bar rule", {}, {"/a"}, {"/a/1"}, true},
        {"pushed level not cached over a root with hide_tab_bar", {{"hide_tab_bar", true}}, {"/a"}, {"/a/1"}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const NodePtr root = shellRoot("/a", row.rootProps, {screen});
        show(root);
        PerTabContent *page = shell().page(0);
        ASSERT_NE(page, nullptr);
        for (const std::string &uri : row.cached) {
            // Every listed uri gets the same node, so within a row the levels differ by their
            // place in the path alone.
            page->coordinator()->cache(uri, root);
        }
        // Sets the levels directly, without a publish from PHP, which makes it possible to have a
        // top level that was never cached.
        page->coordinator()->path.set(row.path);
        spinFor(100ms);
        // The stack has the root level in addition to the path, so a path of one uri means a depth
        // of 2.
        ASSERT_EQ(page->stack()->depth(), row.path.size() + 1);
        EXPECT_EQ(gtk_widget_get_mapped(shell().bar), row.barShown);
    }
}

TEST_F(TabShell, WhatALevelShowsAsItsBarAndScreen)
{
    NodePtr titleNode = make(30, "top_bar_title", {}, {text(31, "Centre")});
    struct Row {
        const char *name;
        Props props;
        NodeList children;
        uint32_t screen; // 0: none
        bool barShown, searchShown;
    };
    // The screen is the first child that is not chrome. The first row puts the text after four
    // chrome children, and in the second the search item is itself the screen although a text
    // follows.
    const std::vector<Row> rows = {
        {"chrome children are skipped",
         {},
         {make(40, "top_bar_action"), titleNode, make(41, "bottom_bar"), make(42, "tab_accessory"), text(2, "S")},
         2,
         true,
         false},
        {"a search item first is the screen", {}, {make(50, "search_item"), text(2, "S")}, 50, true, false},
        {"only chrome: no screen", {}, {make(40, "top_bar_action")}, 0, true, false},
        {"the search field under the bar",
         {{"nav_search_placeholder", std::string("Find")}},
         {text(2, "S")},
         2,
         true,
         true},
        {"hide_nav_bar hides the bar with its search field",
         {{"nav_search_placeholder", std::string("Find")}, {"hide_nav_bar", true}},
         {text(2, "S")},
         2,
         false,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        show(shellRoot("/a", row.props, row.children));
        PerTabContent *page = shell().page(0);
        ASSERT_NE(page, nullptr);
        NodeView *top = page->topScreen();
        // topScreen() is null when a level has nothing but chrome, which the table writes as 0.
        EXPECT_EQ(top ? top->id() : 0u, row.screen);
        ASSERT_NE(page->toolbar(0), nullptr);
        EXPECT_EQ(gtk_widget_get_mapped(page->toolbar(0)->widget()), row.barShown);
        GtkWidget *field = page->searchField(0);
        // The field may be missing altogether or be there but unmapped; both count as not shown.
        EXPECT_EQ(field && gtk_widget_get_mapped(field), row.searchShown);
        EXPECT_TRUE(gtk_widget_get_mapped(shell().bar)) << "the tab bar stays";
    }
}

TEST_F(TabShell, TheToolbarsBackButtonShowsOnlyOnTheRootLevelAndSendsSystemBack)
{
    struct Row {
        const char *name;
        Props props;
        bool pushed;
        bool customBack;
    };
    const std::vector<Row> rows = {
        {"root level, no back asked", {}, false, false},
        {"root level with nav_back", {{"nav_back", true}}, false, true},
        {"pushed level with nav_back: only the stack's back", {{"nav_back", true}}, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // The push comes from the publish here: /a/1 belongs to tab A by its prefix, so the page
        // gets a root level and /a/1 above it. The props then apply to that pushed level.
        const NodePtr root = shellRoot(row.pushed ? "/a/1" : "/a", row.props, {text(2, "S")});
        show(root);
        PerTabContent *page = shell().page(0);
        ASSERT_NE(page, nullptr);
        const std::size_t top = row.pushed ? 1 : 0;
        ASSERT_EQ(page->stack()->depth(), top + 1);
        // After a push the new level slides in. Waiting for the end keeps the checks from reading
        // the bar in mid-transition.
        spinUntil([&] { return !page->stack()->transitionRunning(); }, 3s);
        GtkWidget *bar = page->toolbar(top)->widget();
        GtkWidget *back = named(bar, "ferro-tab-back");
        // The custom button is judged by whether it is mapped, so an existing but hidden one
        // passes as not shown. The stack's own back button must not exist at all on the root
        // level.
        EXPECT_EQ(back && gtk_widget_get_mapped(back), row.customBack);
        EXPECT_EQ(named(bar, "ferro-tab-stack-back") != nullptr, row.pushed);
        if (row.customBack) {
            click(back);
            // Callback and node are both 0: the back event is not a press of any node.
            EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"8:0:0"}));
        }
    }
}

TEST_F(TabShell, ActionsAndMenusSendTheirNodesPresses)
{
    // Set up with traps. The menu's own callback 79 must not fire on opening, the divider stays a
    // line despite its label and callback 72, and entry 63 has a child but remains an entry that
    // sends its own press 73.
    const NodePtr menu = make(
        60, "top_bar_action", {{"icon", std::string("share")}},
        {make(61, "top_bar_action", {{"label", std::string("Rename")}}, {}, 71),
         make(62, "top_bar_action", {{"divider", true}, {"label", std::string("x")}}, {}, 72),
         make(63, "top_bar_action",
              {{"label", std::string("Delete")}, {"destructive", true}, {"icon", std::string("trash")}},
              {make(64, "top_bar_action", {{"label", std::string("Deeper")}}, {}, 74)}, 73)},
        79);
    show(shellRoot("/a", {}, {text(2, "S"), make(55, "top_bar_action", {}, {}, 65), make(56, "top_bar_action"), menu}));
    GtkWidget *bar = shell().page(0)->toolbar(0)->widget();
    std::vector<GtkWidget *> actions;
    // The bar is a centre box whose end widget holds the actions in the order of their nodes; the
    // screen text among the children does not show up here.
    for (GtkWidget *c = gtk_widget_get_first_child(gtk_center_box_get_end_widget(GTK_CENTER_BOX(bar))); c;
         c = gtk_widget_get_next_sibling(c)) {
        actions.push_back(c);
    }
    ASSERT_EQ(actions.size(), 3u);
    // A plain action sends its press; one without a callback sends nothing.
    click(actions[0]);
    click(actions[1]);
    // Both buttons were clicked before this read, so an event from node 56 would appear as a
    // second entry. The one expected is callback 65 of node 55.
    EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"0:65:55"}));

    // The menu: button, divider line, destructive button; no submenu; opening sends nothing.
    ASSERT_TRUE(GTK_IS_MENU_BUTTON(actions[2]));
    click(actions[2]);
    GtkWidget *popover = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(actions[2])));
    // The popover appears after the click has been handled, and its entries can be clicked only
    // once it is mapped.
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(popover); }, 3s));
    std::vector<GtkWidget *> entries;
    for (GtkWidget *c = gtk_widget_get_first_child(gtk_popover_get_child(GTK_POPOVER(popover))); c;
         c = gtk_widget_get_next_sibling(c)) {
        entries.push_back(c);
    }
    // Three and not four: "Deeper", the child of the last entry, is not drawn.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(GTK_IS_BUTTON(entries[0]));
    EXPECT_TRUE(GTK_IS_SEPARATOR(entries[1]));
    EXPECT_TRUE(GTK_IS_BUTTON(entries[2]));
    EXPECT_TRUE(events().empty()) << "opening the menu sent something";
    click(entries[2]);
    EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"0:73:63"}));
    EXPECT_FALSE(gtk_widget_get_mapped(popover)) << "the menu stays open after a choice";
}

TEST_F(TabShell, TitleNodeChildrenKeepTheirWidgetsAcrossPublishes)
{
    // The node ids are the same in both publishes and only the texts of 2 and 32 change, so any
    // widget that is replaced was replaced without need.
    const auto root = [](const char *screenText, const char *second) {
        return shellRoot("/a", {},
                         {text(2, screenText), make(30, "top_bar_title", {}, {text(31, "Centre"), text(32, second)})});
    };
    show(root("one", "x"));
    TabsToolbar *bar = shell().page(0)->toolbar(0);
    GtkWidget *first = bar->titleChild(31);
    GtkWidget *second = bar->titleChild(32);
    ASSERT_TRUE(first && second);
    // titleChild() returns the host widget in the bar, and the node view is what that host draws.
    // Both are remembered, since a host could stay while its view was rebuilt.
    NodeView *firstView = nodeHostView(first);
    NodeView *secondView = nodeHostView(second);
    ASSERT_TRUE(firstView && secondView);
    EXPECT_TRUE(gtk_widget_get_mapped(nodeViewWidget(*firstView)));

    // The screen and the second child change; both children keep their widgets.
    show(root("two", "y"));
    // Stops the test if the bar is a new object, because the calls below go through the old
    // pointer.
    ASSERT_EQ(shell().page(0)->toolbar(0), bar) << "the level's bar was made again";
    EXPECT_EQ(bar->titleChild(31), first);
    EXPECT_EQ(nodeHostView(first), firstView);
    EXPECT_EQ(nodeHostView(bar->titleChild(32)), secondView);
    // Being the same view is not enough: a bar that skipped the update would keep its widgets too,
    // so the new text is checked on the remembered view.
    EXPECT_EQ(secondView->node()->props.getString("text"), "y") << "the changed child was not updated";
    EXPECT_EQ(shell().page(0)->topScreen()->node()->props.getString("text"), "two");
}

TEST_F(TabShell, AnUncachedLevelsBarFollowsEveryChangeOfTheFallbackColours)
{
    // Tab B is never published: its root level draws from the fallbacks.
    // These two pairs of colours once made the same redraw key.
    struct Colours {
        int64_t text, bg;
    };
    const Colours first{0xFF000000, 0xFF000000}, second{0xFF001FE0, 0xFF0000FF};
    const auto root = [](Colours c) {
        // The uri stays /a in both publishes, so B gets no node of its own and has just these
        // colours to draw from.
        return shellRoot("/a", {{"nav_text_color", c.text}, {"nav_background_color", c.bg}}, {text(2, "S")});
    };
    show(root(first));
    click(shell().button("b")); // shows B's page; PHP does not answer here
    // Page 1 has to be the visible one before its bar's pixels are read from the window.
    ASSERT_TRUE(spinUntil([&] { return shell().visiblePage == shell().page(1)->widget(); }, 3s));
    EXPECT_EQ(events(), (std::vector<std::string>{"0:20:102"}));
    GtkWidget *bar = shell().page(1)->toolbar(0)->widget();
    EXPECT_TRUE(test::near(colourIn(bar), 0xFF000000u)) << test::rgb(colourIn(bar));
    show(root(second));
    // The same bar widget as before must now be blue. The second publish is still /a and does not
    // answer the tap on B, so B's page stays in front and can be measured.
    EXPECT_TRUE(test::near(colourIn(bar), 0xFF0000FFu)) << test::rgb(colourIn(bar));
}

TEST_F(TabShell, TheAccessoryShowsItsFirstChildAboveTheTabBar)
{
    struct Row {
        const char *name;
        NodeList accessoryChildren;
        bool shown;
    };
    const std::vector<Row> rows = {
        {"a text", {text(81, "Now playing"), text(82, "second")}, true},
        {"no children", {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        show(shellRoot("/a", {}, {text(2, "S"), make(80, "tab_accessory", {}, row.accessoryChildren)}));
        NodeView *first = drawnBelow(window_, 81);
        // Node 81 exists only in the first row, so without accessory children there is nothing to
        // find and the rest of the checks do not apply.
        if (!row.shown) {
            EXPECT_EQ(first, nullptr);
            continue;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(drawnBelow(window_, 82), nullptr) << "a later child is drawn";
        GtkWidget *w = nodeViewWidget(*first);
        ASSERT_TRUE(gtk_widget_get_mapped(w));
        graphene_rect_t a{}, b{};
        ASSERT_TRUE(gtk_widget_compute_bounds(w, window_, &a));
        ASSERT_TRUE(gtk_widget_compute_bounds(shell().bar, window_, &b));
        // The accessory's lower edge may pass the bar's upper edge by at most half a pixel, which
        // allows for fractional positions.
        EXPECT_LE(a.origin.y + a.size.height, b.origin.y + 0.5) << "not above the tab bar";
        // Being mapped does not rule out something lying on top. Picking at the centre gives the
        // topmost widget there, which must be the accessory or a part of it.
        GtkWidget *hit = gtk_widget_pick(window_, a.origin.x + a.size.width / 2, a.origin.y + a.size.height / 2,
                                         GTK_PICK_DEFAULT);
        EXPECT_TRUE(hit && (hit == w || gtk_widget_is_ancestor(hit, w))) << "the accessory is covered";
    }
}

TEST_F(TabShell, SearchTabRowsByKindAndTheirPresses)
{
    SearchTab *tab = SearchTab::create(std::make_shared<RenderContext>());
    // Takes the place of the tree renderer's widget in the window: the search tab is tested alone,
    // without a shell or a publish.
    gtk_window_set_child(GTK_WINDOW(window_), tab->widget());
    SearchTabConfig config;
    // The positions 0 to 4 in this list are what shownRows() returns later, so adding or moving a
    // row changes the numbers expected below.
    config.items = {
        make(90, "search_item", {{"kind", std::string("string")}, {"value", std::string("Plain row")}}),
        make(91, "search_item",
             {{"kind", std::string("object")}, {"title", std::string("Tap me")}, {"subtitle", std::string("sub")}}, {},
             77),
        make(92, "search_item", {{"kind", std::string("object")}, {"title", std::string("No callback")}}),
        make(93, "search_item", {{"kind", std::string("element")}}, {text(94, "Element row")}),
        make(95, "search_item", {{"kind", std::string("other")}, {"value", std::string("hidden")}}),
    };
    tab->show(config);
    spinFor(150ms);
    gchar *placeholder = nullptr;
    // Returns a copy of the string, which has to be freed after the check.
    g_object_get(tab->entry(), "placeholder-text", &placeholder, nullptr);
    EXPECT_STREQ(placeholder, "Search") << "an empty placeholder";
    g_free(placeholder);
    EXPECT_EQ(tab->emptyTitle(), "") << "items show no empty state";

    std::vector<GtkWidget *> objects;
    std::vector<std::string> labels;
    // A std::function because the lambda calls itself. It collects the object rows in tree order
    // and the text of mapped labels only, so a hidden label does not count as shown.
    const std::function<void(GtkWidget *)> walk = [&](GtkWidget *w) {
        if (g_strcmp0(gtk_widget_get_name(w), "ferro-search-object") == 0) {
            objects.push_back(w);
        }
        if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w)) {
            labels.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
        }
        for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
            walk(c);
        }
    };
    walk(tab->widget());
    for (const char *shown : {"Plain row", "Tap me", "sub", "No callback"}) {
        EXPECT_NE(std::find(labels.begin(), labels.end(), shown), labels.end()) << shown;
    }
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "hidden"), labels.end()) << "an unknown kind shows its value";
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(gtk_widget_get_sensitive(objects[0]));
    EXPECT_FALSE(gtk_widget_get_sensitive(objects[1])) << "a row without a callback is enabled";
    // Both object rows are clicked, but the second is insensitive, so a single press, callback 77
    // of node 91, may arrive.
    click(objects[0]);
    click(objects[1]);
    EXPECT_EQ(awaitEvents(1), (std::vector<std::string>{"0:77:91"}));

    // A query that matches no text: only the rows without one (element, other kind) stay, and no empty
    // state shows; clearing it brings every row back.
    GtkWidget *plain = nullptr;
    // Keeps the label of the first row, so that the checks after each query look at the same
    // widget. The row has to be hidden and shown again, not rebuilt, for this pointer to stay
    // usable.
    const std::function<void(GtkWidget *)> findPlain = [&](GtkWidget *w) {
        if (GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), "Plain row") == 0) {
            plain = w;
        }
        for (GtkWidget *c = gtk_widget_get_first_child(w); c && !plain; c = gtk_widget_get_next_sibling(c)) {
            findPlain(c);
        }
    };
    findPlain(tab->widget());
    ASSERT_NE(plain, nullptr);
    gtk_editable_set_text(GTK_EDITABLE(tab->entry()), "zzz");
    spinFor(100ms);
    // Positions 3 and 4 are the element row and the row of the unknown kind. They have no text to
    // compare with, so no query hides them.
    EXPECT_EQ(tab->shownRows(), (std::vector<std::size_t>{3, 4}));
    EXPECT_TRUE(gtk_widget_get_mapped(nodeViewWidget(*drawnBelow(tab->widget(), 94))));
    EXPECT_FALSE(gtk_widget_get_mapped(plain)) << "a row shows that the query does not match";
    EXPECT_FALSE(gtk_widget_get_mapped(objects[0]));
    EXPECT_EQ(tab->emptyTitle(), "");
    // "row" occurs in "Plain row" but in neither "Tap me" nor "sub", so the first row returns
    // while the first object row stays hidden.
    gtk_editable_set_text(GTK_EDITABLE(tab->entry()), "row");
    spinFor(100ms);
    EXPECT_TRUE(gtk_widget_get_mapped(plain));
    EXPECT_FALSE(gtk_widget_get_mapped(objects[0]));
    gtk_editable_set_text(GTK_EDITABLE(tab->entry()), "");
    spinFor(100ms);
    EXPECT_TRUE(gtk_widget_get_mapped(objects[0]));

    // The empty states, by mode and query, with no items.
    struct Empty {
        const char *mode;
        const char *query;
        std::string title;
    };
    // In static mode the query makes no difference to the title. In dynamic mode an empty query
    // invites typing, and any other is quoted in the title.
    const std::vector<Empty> empties = {
        {"static", "", "Nothing to search here"},
        {"static", "abc", "Nothing to search here"},
        {"dynamic", "", "Type to search"},
        {"dynamic", "abc",
         "No Results for \u201c"
         "abc\u201d"},
    };
    for (const Empty &e : empties) {
        SCOPED_TRACE(std::string(e.mode) + " '" + e.query + "'");
        SearchTabConfig none;
        none.mode = e.mode;
        tab->show(none);
        gtk_editable_set_text(GTK_EDITABLE(tab->entry()), e.query);
        EXPECT_EQ(tab->emptyTitle(), e.title);
    }
    // Leaves time for a query that is sent with a delay to reach the queue before it is checked.
    spinFor(400ms);
    EXPECT_TRUE(events().empty()) << "a query without a callback was sent";

    // Every row filtered out, then one back.
    SearchTabConfig one;
    one.items = {make(96, "search_item", {{"kind", std::string("string")}, {"value", std::string("Alpha")}})};
    tab->show(one);
    gtk_editable_set_text(GTK_EDITABLE(tab->entry()), "zzz");
    spinFor(100ms);
    // Cleared first, because the walk stops as soon as plain is set and would otherwise keep the
    // label of the previous items.
    plain = nullptr;
    const std::function<void(GtkWidget *)> findAlpha = [&](GtkWidget *w) {
        if (GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), "Alpha") == 0) {
            plain = w;
        }
        for (GtkWidget *c = gtk_widget_get_first_child(w); c && !plain; c = gtk_widget_get_next_sibling(c)) {
            findAlpha(c);
        }
    };
    findAlpha(tab->widget());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(gtk_widget_get_mapped(plain));
    // The tab does have an item here, and the empty state depends on the items given, not on how
    // many rows the query leaves.
    EXPECT_EQ(tab->emptyTitle(), "") << "an empty state over items the query hides";
    // Upper case on purpose: "ALP" has to find "Alpha", so matching ignores case.
    gtk_editable_set_text(GTK_EDITABLE(tab->entry()), "ALP");
    spinFor(100ms);
    EXPECT_TRUE(gtk_widget_get_mapped(plain)) << "the row did not come back";
}

TEST_F(TabShell, ANavigationRootGetsNoLayoutStyleOrGestureOfItsNode)
{
    // The root node asks for padding, a red background with a border, and
    // a tap; its content for half the width it is offered as a percentage.
    NodeLayout padded;
    padded.paddingTop = padded.paddingRight = padded.paddingBottom = padded.paddingLeft = 40;
    NodeStyle red;
    // The colour does not fit a positive 32-bit integer, so the cast stores the same bits as a
    // negative number.
    red.bgColor = static_cast<int32_t>(0xFFFF0000);
    red.borderWidth = 6;
    red.borderColor = static_cast<int32_t>(0xFFFF0000);
    NodeLayout half;
    half.width = 50;
    half.widthMode = FRVN_SIZE_PERCENT;
    half.height = 40;
    half.heightMode = FRVN_SIZE_FIXED;
    // Makes new nodes on each call, so the two roots share none. Node 3 is the one measured at the
    // end.
    auto content = [&] {
        return FerroUINode::make(2, "column", std::nullopt, std::nullopt, {}, 0, 0,
                                 {FerroUINode::make(3, "column", half, std::nullopt, {}, 0, 0, {})});
    };
    auto root = [&](const char *type, Props props, NodeList children) {
        // The 7 is the root's press callback. If the root had a node view with its gesture, the
        // click below would send it.
        return FerroUINode::make(1, type, padded, red, GenericProps(std::move(props)), 7, 0, std::move(children));
    };
    NodeList tabsChildren = tabItems();
    // The content goes before the tab items, as in shellRoot().
    tabsChildren.insert(tabsChildren.begin(), content());
    const struct {
        const char *name;
        NodePtr root;
    } rows[] = {
        {"stack",
         root("ferro_root_stack", {{"current_uri", std::string("/s")}, {"title", std::string("S")}}, {content()})},
        {"tabs", root("ferro_root_tabs", {{"current_uri", std::string("/a")}, {"nav_title", std::string("Shell")}},
                      tabsChildren)},
    };
    // Both rows run in one window, so the second also replaces a stack root with a tab shell.
    for (const auto &row : rows) {
        show(row.root);
        GtkWidget *shell = renderer_->rootWidget();
        ASSERT_TRUE(shell) << row.name;
        // The renderer has a root widget but no root node view: the shell's widget is used
        // directly, which leaves nothing that could apply the node's layout, style or press.
        EXPECT_EQ(renderer_->root(), nullptr) << row.name;
        EXPECT_EQ(nodeViewOf(shell), nullptr) << row.name << ": the shell sits in a node view";
        graphene_rect_t b{};
        ASSERT_TRUE(gtk_widget_compute_bounds(shell, window_, &b));
        // With the 40 px of padding applied the shell would start at 40, 40 and have 320 px of
        // width left instead of 400.
        EXPECT_EQ(b.origin.x, 0) << row.name << ": padded";
        EXPECT_EQ(b.origin.y, 0) << row.name << ": padded";
        EXPECT_EQ(b.size.width, kWidth) << row.name;

        // No red around the shell: neither the background nor the border.
        const test::Pixels px = test::drawWindow(window_, kWidth, kHeight);
        // Each point lies where the root's own drawing would show: (2, 2) is inside a 6 px border,
        // 20 px from the left is inside the 40 px of padding, and the last two are 3 px from the
        // right and bottom edges.
        for (const auto &[x, y] : {std::pair{2, 2}, std::pair{20, kHeight / 2}, std::pair{kWidth - 3, kHeight / 2},
                                   std::pair{kWidth / 2, kHeight - 3}}) {
            EXPECT_FALSE(test::near(px.at(x, y), 0xFFFF0000)) << row.name << " at " << x << "," << y;
        }

        // The pointer goes to the shell's own widgets, and a click sends no
        // press of the root node.
        GtkWidget *picked = gtk_widget_pick(window_, kWidth / 2.0, kHeight / 2.0, GTK_PICK_DEFAULT);
        ASSERT_TRUE(picked) << row.name;
        EXPECT_TRUE(picked == shell || gtk_widget_is_ancestor(picked, shell)) << row.name;
        // Goes from the picked widget up through all its parents to the window, so a view of node
        // 1 is noticed wherever it sits in between.
        for (GtkWidget *w = picked; w; w = gtk_widget_get_parent(w)) {
            const NodeView *v = nodeViewOf(w);
            EXPECT_FALSE(v && v->id() == 1) << row.name << ": the root node's view takes the pointer";
        }
        events();
        click(shell);
        spinFor(200ms);
        EXPECT_EQ(events(), std::vector<std::string>{}) << row.name;

        // What lies under the shell lays out against the real screen: half
        // of 400, not of the 390 a node sees where nothing sets it.
        NodeView *halfView = drawnBelow(shell, 3);
        ASSERT_TRUE(halfView) << row.name;
        // 50 percent of 400 is 200; against 390 the width would come out as 195.
        EXPECT_EQ(gtk_widget_get_width(nodeViewWidget(*halfView)), kWidth / 2) << row.name;
    }
}

} // namespace
} // namespace ferro
