// The navigation stack end to end: the example app's navigation screen
// ("_test/native/navigation", its events recorded) publishes a stack root
// whose "current_uri" names the shown level; XTest presses open the next
// level, and the bar's back button, its back menu, Alt+Left and the
// mouse's back button go back. PHP records every event it takes, drops one
// level per system-back event and republishes; the host draws the levels
// from what PHP published and slides between them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "drawer_host.h"
#include "element_bridge.h"
#include "navigation_coordinator.h"
#include "node_widget.h"
#include "overlay_host.h"
#include "root_host_registry.h"
#include "root_stack_renderer.h"
#include "stack_level.h"
#include "stack_view.h"
#include "tree_renderer.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::NativeHarness;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

constexpr int kSystemBack = 8;
constexpr int kTextChange = 2;
const char *const kLevels[] = {"/inbox", "/inbox/message", "/inbox/message/details", "/inbox/message/details/history"};

// The stack draws the tree's root itself: its widget is the root widget.
GtkWidget *rootWidget()
{
    FerroTreeRenderer *s = harness().screen();
    return s ? s->rootWidget() : nullptr;
}

RootStackProbe probe() { return rootStackProbe(rootWidget()); }

StackLevel *level(std::size_t i)
{
    RootStackProbe p = probe();
    return i < p.levels.size() ? p.levels[i] : nullptr;
}

NodeView *findIn(NodeView *root, uint32_t id)
{
    std::vector<NodeView *> pending;
    if (root) {
        pending.push_back(root);
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i]->id() == id) {
            return pending[i];
        }
        pending.insert(pending.end(), pending[i]->children().begin(), pending[i]->children().end());
    }
    return nullptr;
}

GtkWidget *findByName(GtkWidget *top, const char *name)
{
    if (!top) {
        return nullptr;
    }
    if (g_strcmp0(gtk_widget_get_name(top), name) == 0) {
        return top;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(top); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *found = findByName(c, name)) {
            return found;
        }
    }
    return nullptr;
}

std::string publishedUri()
{
    FerroTreeRenderer *s = harness().screen();
    return s && s->rootNode() ? s->rootNode()->props.getString("current_uri") : std::string();
}

int eventsOfType(int type)
{
    int n = 0;
    for (const auto &e : harness().events()) {
        if (e.value("route", "") == "navigation" && e.value("type", -1) == type) {
            ++n;
        }
    }
    return n;
}

// Every transition the stack starts, by its type.
struct Transitions {
    std::vector<GtkStackTransitionType> started;
    GtkWidget *stack = nullptr;
    gulong handler = 0;

    explicit Transitions(StackView &view)
    {
        stack = gtk_widget_get_first_child(view.widget());
        handler = g_signal_connect_swapped(stack, "notify::transition-running", G_CALLBACK(+[](Transitions *self) {
                                               if (gtk_stack_get_transition_running(GTK_STACK(self->stack))) {
                                                   self->started.push_back(
                                                       gtk_stack_get_transition_type(GTK_STACK(self->stack)));
                                               }
                                           }),
                                           this);
    }
    ~Transitions() { g_signal_handler_disconnect(stack, handler); }
};

// The level on show and at rest, with PHP's last tree naming it.
bool showsLevel(std::size_t index)
{
    RootStackProbe p = probe();
    return p.stack && p.stack->depth() == index + 1 && index < p.levels.size() &&
           p.stack->visibleWidget() == p.levels[index]->widget() && !p.stack->transitionRunning() &&
           publishedUri() == kLevels[index];
}

// Opens the next level with the level's own button (node 401, 402, ...).
void openNext(std::size_t from)
{
    NodeView *button = findIn(level(from)->contentView(), 401 + from);
    ASSERT_NE(button, nullptr) << "no button on level " << from;
    ASSERT_TRUE(harness().clickWidget(nodeViewWidget(*button)));
    ASSERT_TRUE(harness().waitFor([&] { return showsLevel(from + 1); })) << "level " << from + 1 << " not shown";
}

// No event arrives for a while, and the stack stays where it is.
void staysQuiet(int backs, std::size_t index)
{
    test::spinFor(700ms);
    EXPECT_EQ(eventsOfType(kSystemBack), backs);
    EXPECT_TRUE(showsLevel(index));
}

class NativeNavigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        NativeHarness &h = harness();
        h.open("/_test/native/navigation");
        ASSERT_TRUE(h.waitForScreen(1)) << "no navigation screen";
        ASSERT_TRUE(h.waitFor([] { return showsLevel(0); }));
    }
    void TearDown() override { ASSERT_TRUE(harness().leave()); }
};

TEST_F(NativeNavigation, PushSlidesForwardAndTheBackButtonSendsOneEvent)
{
    NativeHarness &h = harness();
    const int backsBefore = eventsOfType(kSystemBack);
    Transitions t(*probe().stack);
    EXPECT_EQ(level(0)->backButton(), nullptr) << "the bottom level has no back button";

    openNext(0);
    EXPECT_EQ(level(1)->uri(), kLevels[1]);
    ASSERT_NE(level(1)->backButton(), nullptr);
    EXPECT_TRUE(gtk_widget_is_drawable(level(1)->backButton()));
    EXPECT_EQ(t.started, (std::vector<GtkStackTransitionType>{GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT}));

    ASSERT_TRUE(h.clickWidget(level(1)->backButton()));
    ASSERT_TRUE(h.waitFor([&] { return showsLevel(0); })) << "not back on the bottom level";
    EXPECT_EQ(t.started.size(), 2u);
    EXPECT_EQ(t.started.back(), GTK_STACK_TRANSITION_TYPE_SLIDE_RIGHT);
    staysQuiet(backsBefore + 1, 0);
    EXPECT_TRUE(NavigationCoordinator::shared().path.get().empty());
    EXPECT_TRUE(NavigationCoordinator::shared().phpSnapshot().empty());
    EXPECT_EQ(t.started.size(), 2u) << "PHP's answer moved the stack again";
}

TEST_F(NativeNavigation, BackMenuPopsThreeLevelsInOneTransition)
{
    NativeHarness &h = harness();
    openNext(0);
    openNext(1);
    openNext(2);
    const int backsBefore = eventsOfType(kSystemBack);
    Transitions t(*probe().stack);

    GtkWidget *back = level(3)->backButton();
    ASSERT_TRUE(h.clickWidget(back, 3));
    GtkWidget *entry = nullptr;
    ASSERT_TRUE(h.waitFor([&] {
        for (GtkWidget *c = gtk_widget_get_first_child(back); c; c = gtk_widget_get_next_sibling(c)) {
            if (GTK_IS_POPOVER(c) && gtk_widget_get_mapped(c)) {
                entry = findByName(c, "back-to-0");
            }
        }
        return entry != nullptr;
    })) << "no back menu";
    ASSERT_TRUE(h.clickWidget(entry));
    ASSERT_TRUE(h.waitFor([&] { return eventsOfType(kSystemBack) == backsBefore + 3 && showsLevel(0); }));
    staysQuiet(backsBefore + 3, 0);
    EXPECT_EQ(t.started, (std::vector<GtkStackTransitionType>{GTK_STACK_TRANSITION_TYPE_SLIDE_RIGHT}))
        << "one slide back, and no push when PHP answers";
}

TEST_F(NativeNavigation, AltLeftAndTheMouseBackButtonGoBackOneLevel)
{
    NativeHarness &h = harness();
    int backs = eventsOfType(kSystemBack);
    openNext(0);
    // The bar's "+" action opens the next level too (its press reaches PHP).
    GtkWidget *plus = findByName(level(1)->headerBar(), "action-20");
    ASSERT_NE(plus, nullptr);
    ASSERT_TRUE(h.clickWidget(plus));
    ASSERT_TRUE(h.waitFor([&] { return showsLevel(2); })) << "the bar action did not push";
    ASSERT_TRUE(h.key("alt+Left"));
    ASSERT_TRUE(h.waitFor([&] { return showsLevel(1); }));
    staysQuiet(++backs, 1);

    ASSERT_TRUE(h.clickWidget(level(1)->contentArea(), 8));
    ASSERT_TRUE(h.waitFor([&] { return showsLevel(0); }));
    staysQuiet(++backs, 0);
    // Nothing below the bottom level: neither goes anywhere.
    ASSERT_TRUE(h.key("alt+Left"));
    staysQuiet(backs, 0);
}

// A link to the app while the stack shows arrives as the "__deeplink"
// event (as the deep-link router sends it): the example's screen opens the
// level it names above the one on show, and the bar's back button comes
// back from it; a link to an open level goes back to it. (A link to no
// level hands over to the web view: native_failure_e2e_test.)
TEST_F(NativeNavigation, DeepLinkOpensTheLevelItNames)
{
    NativeHarness &h = harness();
    const std::string details = kLevels[2];
    auto showsOnTop = [&](std::size_t depth, const std::string &uri) {
        RootStackProbe p = probe();
        return p.stack && p.stack->depth() == depth && p.levels.size() >= depth &&
               p.stack->visibleWidget() == p.levels[depth - 1]->widget() && !p.stack->transitionRunning() &&
               p.levels[depth - 1]->uri() == uri && publishedUri() == uri;
    };
    ASSERT_TRUE(FerroElementBridge::sendFerroEvent("__deeplink", R"({"uri":"/inbox/message/details"})"));
    ASSERT_TRUE(h.waitFor([&] { return showsOnTop(2, details); })) << "the link's level is not shown";
    ASSERT_TRUE(h.clickWidget(level(1)->backButton()));
    ASSERT_TRUE(h.waitFor([&] { return showsLevel(0); })) << "back did not come down from the link's level";

    openNext(0);
    ASSERT_TRUE(FerroElementBridge::sendFerroEvent("__deeplink", R"({"uri":"/inbox"})"));
    ASSERT_TRUE(h.waitFor([&] { return showsLevel(0); })) << "a link to an open level did not go back to it";
}

TEST_F(NativeNavigation, SearchSendsTheLastTextOnceAfterTheDebounce)
{
    NativeHarness &h = harness();
    GtkWidget *search = level(0)->searchEntry();
    ASSERT_NE(search, nullptr);
    const int before = eventsOfType(kTextChange);
    ASSERT_TRUE(h.clickWidget(search));
    for (const char *k : {"a", "d", "a"}) {
        ASSERT_TRUE(h.key(k));
    }
    ASSERT_TRUE(h.waitFor([&] { return eventsOfType(kTextChange) == before + 1; }));
    std::string text;
    for (const auto &e : h.events()) {
        if (e.value("route", "") == "navigation" && e.value("type", -1) == kTextChange) {
            text = e.value("text", "");
        }
    }
    EXPECT_EQ(text, "ada");
    // PHP's answer redraws the level in place; the typed text stays.
    ASSERT_TRUE(h.waitFor([&] {
        NodeView *v = findIn(level(0)->contentView(), 321);
        return v && v->node()->props.getString("text") == "Results for \"ada\"";
    }));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(level(0)->searchEntry())), "ada");
    EXPECT_EQ(eventsOfType(kTextChange), before + 1);
}

bool near(const std::array<int, 4> &p, int r, int g, int b)
{
    return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
}

TEST_F(NativeNavigation, LevelDrawsItsBarColoursTitlesAndBottomBar)
{
    NativeHarness &h = harness();
    openNext(0);
    StackLevel *l = level(1);
    ASSERT_TRUE(h.settle());
    test::Pixels px = h.draw();
    graphene_rect_t bar, title, subtitle, bottom;
    GtkWidget *titleLabel = findByName(l->headerBar(), "title");
    GtkWidget *subtitleLabel = findByName(l->headerBar(), "subtitle");
    ASSERT_NE(titleLabel, nullptr);
    ASSERT_NE(subtitleLabel, nullptr);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(titleLabel)), "Message");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(subtitleLabel)), "From Ada");
    ASSERT_TRUE(gtk_widget_compute_bounds(l->headerBar(), h.window(), &bar));
    ASSERT_TRUE(gtk_widget_compute_bounds(titleLabel, h.window(), &title));
    ASSERT_TRUE(gtk_widget_compute_bounds(subtitleLabel, h.window(), &subtitle));
    ASSERT_TRUE(gtk_widget_compute_bounds(l->bottomBar(), h.window(), &bottom));

    // The bar's colour beside its back button, white text in both title lines.
    const auto barPixel = px.at(int(bar.origin.x + bar.size.width * 0.3), int(bar.origin.y + 3));
    EXPECT_TRUE(near(barPixel, 0x1E, 0x3A, 0x8A)) << ::testing::PrintToString(barPixel);
    // (The subtitle is white at 0.7 over the bar.)
    auto lightIn = [&](const graphene_rect_t &r, int floor) {
        int light = 0;
        for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y) {
            for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x) {
                const auto p = px.at(x, y);
                light += p[0] >= floor && p[1] >= floor && p[2] >= floor ? 1 : 0;
            }
        }
        return light;
    };
    EXPECT_GT(lightIn(title, 243), 10);
    EXPECT_GT(lightIn(subtitle, 175), 5);
    EXPECT_EQ(lightIn(subtitle, 243), 0) << "the subtitle is dimmed";
    EXPECT_LT(title.origin.y, subtitle.origin.y) << "the subtitle is the second line";
    // The bottom bar at the window's foot, in its node's colour.
    EXPECT_NEAR(bottom.origin.y + bottom.size.height, NativeHarness::kHeight, 1);
    EXPECT_NEAR(bottom.size.height, 56, 1);
    const auto barFoot = px.at(int(bottom.origin.x + bottom.size.width - 8),
                               int(bottom.origin.y + bottom.size.height / 2));
    EXPECT_TRUE(near(barFoot, 0xF5, 0x9E, 0x0B)) << ::testing::PrintToString(barFoot);
}

DrawerHostProbe drawer()
{
    GtkWidget *root = rootWidget();
    return root ? drawerHostProbe(drawerHostOf(root)) : DrawerHostProbe{};
}

bool drawerAt(double offset)
{
    return harness().waitFor([&] {
        DrawerHostProbe d = drawer();
        return d.host && d.width == 260 && d.offset == offset && DrawerHostState::shared().isOpen.get() == (offset > 0);
    });
}

TEST_F(NativeNavigation, DrawerOpensByItsButtonAndAnEdgeDragAndClosesByTheScrim)
{
    NativeHarness &h = harness();
    DrawerHostProbe d = drawer();
    ASSERT_NE(d.host, nullptr) << "no drawer host around the stack";
    ASSERT_TRUE(drawerAt(0));
    EXPECT_FALSE(d.reveal);
    EXPECT_FALSE(gtk_widget_get_visible(d.scrim)) << "no scrim while closed";
    const auto before = h.draw().at(330, 400);

    ASSERT_TRUE(h.clickWidget(d.menuButton));
    ASSERT_TRUE(drawerAt(260)) << "the menu button did not open it";
    d = drawer();
    graphene_rect_t panel;
    ASSERT_TRUE(gtk_widget_compute_bounds(d.panel, h.window(), &panel));
    EXPECT_EQ(panel.origin.x, 0);
    EXPECT_EQ(panel.size.width, 260);
    EXPECT_FALSE(gtk_widget_get_visible(d.menuButton));
    EXPECT_FALSE(gtk_widget_get_visible(d.startZone));
    ASSERT_TRUE(h.settle());
    const auto dimmed = h.draw().at(330, 400);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(dimmed[c], before[c] * 0.55, 6) << "the scrim dims the screen by 0.45";
    }

    // A tap beside the panel closes it; so does nothing else here.
    ASSERT_TRUE(h.dragWidget(d.scrim, 330, 400, 330, 400, 1));
    ASSERT_TRUE(drawerAt(0)) << "the scrim did not close it";

    // A drag from the leading edge past 0.3 of the width opens it.
    d = drawer();
    ASSERT_TRUE(h.dragWidget(d.startZone, 8, 300, 8 + 150, 300, 10));
    ASSERT_TRUE(drawerAt(260)) << "the edge drag did not open it";
    ASSERT_TRUE(h.dragWidget(drawer().scrim, 330, 400, 330, 400, 1));
    ASSERT_TRUE(drawerAt(0));
}

TEST_F(NativeNavigation, FloatingOverlaySitsCentredAboveTheBottomAtItsOffset)
{
    NativeHarness &h = harness();
    ASSERT_TRUE(h.settle());
    // The overlay host encloses the drawer host, which encloses the stack.
    EXPECT_EQ(FerroRootHostRegistry::shared().names(),
              (std::vector<std::string>{"ferro-ui.drawer", "ferro-ui.floating-overlay"}));
    EXPECT_TRUE(FerroRootHostRegistry::shared().consumes("floating_overlay"));
    GtkWidget *host = gtk_widget_get_parent(drawer().host);
    GtkWidget *column = overlayHostColumn(host);
    ASSERT_NE(column, nullptr);
    graphene_rect_t c;
    ASSERT_TRUE(gtk_widget_compute_bounds(column, h.window(), &c));
    EXPECT_NEAR(c.size.width, NativeHarness::kWidth, 1) << "the column is proposed the whole width";
    // The pill: the column's one node, at the width it takes, centred.
    GtkWidget *pillView = gtk_widget_get_first_child(column);
    ASSERT_NE(pillView, nullptr);
    graphene_rect_t b;
    ASSERT_TRUE(gtk_widget_compute_bounds(pillView, h.window(), &b));
    EXPECT_NEAR(b.origin.y + b.size.height, NativeHarness::kHeight - 72, 1) << "offset 72 replaces the clearance";
    EXPECT_NEAR(b.origin.x + b.size.width / 2, NativeHarness::kWidth / 2, 1);
    EXPECT_NEAR(b.size.height, 40, 1);
    // A row without a width of its own takes the whole width proposed to it
    // (its ideal width, given before, drew it as a narrow pill).
    EXPECT_NEAR(b.size.width, NativeHarness::kWidth, 1);
    const auto pill = h.draw().at(int(b.origin.x + 6), int(b.origin.y + b.size.height / 2));
    EXPECT_TRUE(near(pill, 0x10, 0xB9, 0x81)) << ::testing::PrintToString(pill);
}

} // namespace
} // namespace ferro
