// The list on real widgets under Xvfb, without PHP: the sideways strip,
// the grouped look, and pull to refresh's second with its timer, which
// ends with the list. Presses are read from the event writers' hook.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "renderer_registration.h"
#include "element_services.h"
#include "list_item_renderer.h"
#include "list_renderer.h"
#include "swipe_row.h"
#include "main_loop.h"
#include "node_tree.h"
#include "node_widget.h"
#include "tree_renderer.h"
#include "x_pointer.h"

namespace ferro {
namespace {

using test::fixedSize;
using test::node;
using Props = std::vector<GenericProps::Entry>;

constexpr int kWidth = 400, kHeight = 600;

// Depth-first search through the widgets, starting with the given one, that returns the first node
// view with this id or null. It looks at what is really in the window, so a null result shows that
// a node got no view in the widget tree.
NodeView *findNode(GtkWidget *from, uint32_t id)
{
    if (NodeView *v = nodeViewOf(from); v && v->id() == id) {
        return v;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(from); c; c = gtk_widget_get_next_sibling(c)) {
        if (NodeView *v = findNode(c, id)) {
            return v;
        }
    }
    return nullptr;
}

// The list always has id 2, which list() relies on, and sits in a column with id 1. Its size is
// fixed, so the placement checks can count on the height passed in.
NodePtr listOf(Props props, NodeList children, float height = 300)
{
    return node(1, "column", std::nullopt,
                {node(2, "list", fixedSize(kWidth, height), std::move(children), std::nullopt,
                      GenericProps(std::move(props)))});
}

NodePtr section(uint32_t id, NodeList rows)
{
    return node(id, "list_section", std::nullopt, std::move(rows), std::nullopt,
                GenericProps(Props{{"header", std::string("Header")}}));
}

class ListWidgetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        registerNativeRenderers();
    }
    void SetUp() override
    {
        // The hook records each callback id in the order it was sent and drops the text that comes
        // with it. It is installed before the renderer is created, so no early event is missed.
        ElementServices services;
        services.onInteractionStart = [this](uint32_t callbackId, std::string_view) { presses_.push_back(callbackId); };
        setElementServices(std::move(services));
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
        test::spinFor(std::chrono::milliseconds(50));
    }
    void TearDown() override
    {
        // The refresh test destroys the window itself and sets window_ to null, so a second
        // destroy has to be avoided here.
        if (window_) {
            gtk_window_destroy(GTK_WINDOW(window_));
        }
        // The hook captures this fixture, so it is replaced before the fixture goes. That happens
        // after the window is destroyed, so events sent during the teardown still find a live
        // object.
        setElementServices({});
    }
    // The version goes up with every tree, so a repeated show() counts as a newer tree and not as
    // the same one.
    void show(NodePtr tree)
    {
        renderer_->render(FerroUITree{++version_, 0, std::move(tree)});
        test::spinFor(std::chrono::milliseconds(150));
    }
    GtkWidget *list() const { return renderer_->find(2)->contentWidget(); }
    // A real F5 (XTest) to the window, with focus inside the list.
    void pressF5()
    {
        gtk_widget_grab_focus(listProbe(list()).list);
        test::spinFor(std::chrono::milliseconds(30));
        // The ASSERTs in this helper end only the helper and not the calling test, so after a
        // failure here the checks that follow in the test will probably fail as well.
        const std::string xid = test::xidOf(window_);
        ASSERT_FALSE(xid.empty());
        // The --sync flag makes xdotool wait until the window has the focus before it sends the
        // key. A non-zero status, for instance when xdotool is not installed, fails the check.
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + xid + " key F5").c_str()), 0);
        test::spinFor(std::chrono::milliseconds(60));
    }

    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
    std::vector<uint32_t> presses_;
    int64_t version_ = 0;
};

TEST_F(ListWidgetsTest, HorizontalStripPlacesChildrenSideBySideWithoutListFeatures)
{
    // Both callbacks are set on purpose: the strip's silence later on means something only if
    // there was something to call.
    show(listOf({{"horizontal", true}, {"on_refresh", int64_t(31)}, {"on_end_reached", int64_t(32)}},
                {node(20, "column", fixedSize(100, 40)), node(21, "column", fixedSize(120, 60)),
                 section(22, {node(23, "column", fixedSize(50, 50))}), node(24, "column", fixedSize(80, 20))},
                100));
    const ListProbe p = listProbe(list());
    ASSERT_NE(p.strip, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(p.strip));
    EXPECT_FALSE(gtk_widget_get_visible(p.scrolled));
    EXPECT_EQ(p.lines, 0) << "no list lines in the strip";
    // Expected places relative to the strip. The widths 100 and 120 put the children at x 0, 100
    // and 220, and section 22 between the last two takes no room. Centring in 100 px gives y (100
    // - 40) / 2 = 30, (100 - 60) / 2 = 20 and (100 - 20) / 2 = 40.
    struct Want {
        uint32_t id;
        int x, y;
    };
    // No spacing; each child centred across the strip's 100 px.
    for (const Want &w : {Want{20, 0, 30}, Want{21, 100, 20}, Want{24, 220, 40}}) {
        NodeView *v = findNode(window_, w.id);
        ASSERT_NE(v, nullptr) << w.id;
        graphene_rect_t r;
        // The bounds are taken against the strip and not the window, so the numbers do not depend
        // on where the list itself was laid out.
        ASSERT_TRUE(gtk_widget_compute_bounds(nodeViewWidget(*v), p.strip, &r));
        EXPECT_EQ(int(std::lround(r.origin.x)), w.x) << w.id;
        EXPECT_EQ(int(std::lround(r.origin.y)), w.y) << w.id;
    }
    EXPECT_EQ(findNode(window_, 23), nullptr) << "a section's rows showed in the strip";
    pressF5();
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(presses_.empty()) << "the strip refreshed or reported its end";

    // Turned into a vertical list, the same children are rows.
    show(listOf({{"on_end_reached", int64_t(32)}},
                {node(20, "column", fixedSize(100, 40)), node(21, "column", fixedSize(120, 60))}));
    EXPECT_EQ(listProbe(list()).lines, 2);
    EXPECT_NE(listSwipeRow(list(), 20), nullptr);
    // The strip left presses_ empty, so both entries come from the vertical list that has just
    // been shown.
    EXPECT_EQ(presses_, (std::vector<uint32_t>{32, 32})) << "two rows: each due for end reached";
}

TEST_F(ListWidgetsTest, GroupedOnlyWithSectionsAndNotPlain)
{
    // The cases share one renderer and one list id and run in this order. The second therefore
    // also checks that the "grouped" class goes away when an already grouped list is updated, and
    // the third that it does not come back.
    struct Case {
        bool sections;
        bool plain;
        bool grouped;
    };
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        NodeList children;
        if (c.sections) {
            children.push_back(section(10, {node(11, "column", fixedSize(0, 40))}));
        } else {
            children.push_back(node(11, "column", fixedSize(0, 40)));
        }
        show(listOf({{"plain", c.plain}}, std::move(children)));
        EXPECT_EQ(bool(gtk_widget_has_css_class(list(), "grouped")), c.grouped)
            << "sections " << c.sections << " plain " << c.plain;
    }
}

TEST_F(ListWidgetsTest, RefreshShowsForASecondAndItsTimerEndsWithTheList)
{
    show(listOf({{"on_refresh", int64_t(31)}}, {node(11, "column", fixedSize(0, 40))}));
    // Fetched once and used across both key presses, as the tree is not rendered again until the
    // spinner has gone.
    GtkWidget *spinner = listProbe(list()).spinner;
    EXPECT_FALSE(gtk_widget_get_visible(spinner));
    pressF5();
    // The key is handled while pressF5() spins its last 60 ms, so the refresh began at most about
    // 60 ms before this reading. Waiting until 850 ms after it therefore still ends within the
    // second.
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_EQ(presses_, (std::vector<uint32_t>{31}));
    EXPECT_TRUE(gtk_widget_get_visible(spinner));
    pressF5(); // the same refresh while it shows
    EXPECT_EQ(presses_.size(), 1u);
    // Past a refreshable's 0.8 s, still short of the list's second: the
    // timer can only run late, never early.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             pressed);
    // Waits only for what is left of the 850 ms. If the second key press took 120 ms, 730 ms
    // remain, and the max with 0 covers a slow machine where the time is already used up.
    test::spinFor(std::max(std::chrono::milliseconds(0), std::chrono::milliseconds(850) - spent));
    EXPECT_TRUE(gtk_widget_get_visible(spinner)) << "the list's refresh shows for a second";
    // Five seconds is only an upper limit for a loaded machine, as the wait ends as soon as the
    // spinner is hidden.
    EXPECT_TRUE(test::spinUntil([&] { return !gtk_widget_get_visible(spinner); }, std::chrono::seconds(5)));

    // Without a callback nothing is sent and nothing shows.
    show(listOf({}, {node(11, "column", fixedSize(0, 40))}));
    pressF5();
    EXPECT_EQ(presses_.size(), 1u);
    EXPECT_FALSE(gtk_widget_get_visible(listProbe(list()).spinner));

    // The list goes while its spinner shows: its timer must not fire into
    // the content that went with it (GTK's instance checks made fatal).
    show(listOf({{"on_refresh", int64_t(31)}}, {node(11, "column", fixedSize(0, 40))}));
    pressF5();
    ASSERT_EQ(presses_.size(), 2u);
    // From here any GLib warning or critical aborts the process. The call returns the former mask,
    // which is put back below so that later tests are not affected.
    const GLogLevelFlags fatal = g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    // An empty column takes node 2, the list, out of the tree while its refresh is still showing.
    // The window is then destroyed as well, so the widgets are gone before the timer would be due.
    show(node(1, "column", std::nullopt, {}));
    gtk_window_destroy(GTK_WINDOW(window_));
    window_ = nullptr;
    // Runs the main loop 300 ms past the refresh time, so a timer left behind would fire here,
    // while warnings are still fatal.
    test::spinFor(std::chrono::milliseconds(kListRefreshShowMs + 300));
    g_log_set_always_fatal(fatal);
    EXPECT_EQ(presses_.size(), 2u);
}

// The Menu key on a focused row opens the row's actions as a popover:
// leading, then trailing (here the built-in delete).
TEST_F(ListWidgetsTest, MenuKeyOnAFocusedRowOpensItsActions)
{
    // Callback 5 belongs to the leading action and 7 to the delete, so the id recorded at the end
    // tells which button was pressed.
    const std::string leading = R"([{"cb":5,"label":"Read","icon":"","tint":"","role":""}])";
    show(listOf({}, {node(11, "column", fixedSize(0, 40), {}, std::nullopt,
                          GenericProps(Props{{"leading_actions_json", leading}, {"on_swipe_delete", int64_t(7)}}))}));
    GtkWidget *swipe = listSwipeRow(list(), 11);
    ASSERT_NE(swipe, nullptr);
    GtkWidget *item = gtk_widget_get_parent(gtk_widget_get_parent(swipe)); // the list view's own row
    // The key goes to the focused widget, so the focus must be on the list view's own row and not
    // on the swipe row inside it.
    ASSERT_TRUE(gtk_widget_grab_focus(item));
    const std::string xid = test::xidOf(window_);
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + xid + " key Menu").c_str()), 0);
    // Waits for the popover to be mapped and not merely to exist, since it can be created before
    // it is on screen.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            GtkWidget *p = swipeRowProbe(swipe).popover;
            return p && gtk_widget_get_mapped(p);
        },
        std::chrono::seconds(5)));
    std::vector<std::string> labels;
    GtkWidget *box = gtk_popover_get_child(GTK_POPOVER(swipeRowProbe(swipe).popover));
    GtkWidget *remove = nullptr;
    for (GtkWidget *b = gtk_widget_get_first_child(box); b; b = gtk_widget_get_next_sibling(b)) {
        // The label is read as the last child of the button's content, so an icon placed before it
        // does not matter.
        labels.push_back(gtk_label_get_text(GTK_LABEL(gtk_widget_get_last_child(gtk_button_get_child(GTK_BUTTON(b))))));
        // Overwritten on each turn, so after the loop it holds the last button, which the label
        // check confirms is "Delete".
        remove = b;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Read", "Delete"}));
    EXPECT_TRUE(gtk_widget_has_css_class(remove, "destructive"));
    // Emits the signal directly, without a pointer. Only 7 may arrive: a 5 would mean the leading
    // action had been triggered too.
    g_signal_emit_by_name(remove, "clicked");
    EXPECT_EQ(presses_, (std::vector<uint32_t>{7}));
}

// A list item whose menu was opened draws its trailing side again (a new
// icon): the menu goes with the old button, and nothing touches it after.
TEST_F(ListWidgetsTest, OpenedTrailingMenuGoesWithARebuiltTrailingSide)
{
    // Builds the same list item each time apart from the trailing icon, so that is the only
    // difference between the two renders. The menu's one entry is a child node of the item.
    auto item = [](const std::string &icon) {
        NodeList actions{FerroUINode::make(31, "top_bar_action", std::nullopt, std::nullopt,
                                           GenericProps(Props{{"label", std::string("Share")}}), 12, 0, {})};
        return node(1, "column", std::nullopt,
                    {node(3, "list_item", fixedSize(kWidth, 60), std::move(actions), std::nullopt,
                          GenericProps(Props{{"headline", std::string("Row")},
                                             {"trailing_type", std::string("icon_button")},
                                             {"trailing_value", icon},
                                             {"has_trailing_menu", true}}))});
    };
    show(item("more_vert"));
    // Kept across both renders, so the checks at the end rely on node 3 keeping its content widget
    // while the trailing side inside it is replaced.
    GtkWidget *content = renderer_->find(3)->contentWidget();
    GtkWidget *button = listItemProbe(content).trailingButton;
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button, "clicked");
    ASSERT_TRUE(test::spinUntil(
        [&] {
            GtkWidget *m = listItemProbe(content).menu;
            return m && gtk_widget_get_mapped(m);
        },
        std::chrono::seconds(5)));
    // Warnings are fatal only around the rebuild, the moment when a popover still tied to the
    // removed button would make GTK complain.
    const GLogLevelFlags fatal = g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    show(item("share"));
    g_log_set_always_fatal(fatal);
    EXPECT_EQ(listItemProbe(content).menu, nullptr);
    // The old button may be freed by now, so its pointer is only compared and never followed.
    EXPECT_NE(listItemProbe(content).trailingButton, button);
}

} // namespace
} // namespace ferro
