// Touch on native screens with real pointer input through XTest (xdotool)
// on real widgets under Xvfb, and the events read back in PHP from the
// extension's queue: taps, long presses, press down and up with press
// feedback, the gesture area's pan, presses cancelled by a lost focus or a
// grab, a child button that takes the press, keyboard dismissal and text
// selection. Pinch and multi-finger swipe, which XTest cannot give, through
// their gestures' handlers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "click_handlers.h"
#include "element_events.h"
#include "interaction_clock.h"
#include "main_loop.h"
#include "node_tree.h"
#include "pixels.h"
#include "press_feedback.h"
#include "renderer_registration.h"
#include "shared_value_store.h"
#include "text_leaf.h"
#include "text_renderer.h"
#include "tree_renderer.h"
#include "x_pointer.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::background;
using test::fixedSize;
using test::spinFor;
using test::spinUntil;

constexpr int kWidth = 400;
constexpr int kHeight = 600;
constexpr uint32_t kRed = 0xFFFF0000u;

constexpr const char *kScript = "touch_test";

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::ElementEngine(kScript));

// The events PHP has waiting, as "type:callback:node" with the text or value
// of the types that carry one; the queue is empty afterwards.
std::vector<std::string> events()
{
    return test::waitingEvents(kScript, [](const nlohmann::json &j) {
        std::string s;
        if (j.contains("text")) {
            s += ":" + j["text"].get<std::string>();
        }
        if (j.contains("value") && j["value"].is_number()) {
            s += ":" + std::to_string(j["value"].get<double>()).substr(0, 4);
        }
        return s;
    });
}

// Events as they come, until 'n' have arrived or nothing more comes.
std::vector<std::string> awaitEvents(std::size_t n) { return test::awaitEvents(events, n, 100ms); }

GenericProps props(std::vector<GenericProps::Entry> entries) { return GenericProps(std::move(entries)); }

NodePtr pressable(uint32_t id, float w, float h, uint32_t onPress, uint32_t onLongPress, GenericProps p,
                  NodeList children = {})
{
    return FerroUINode::make(id, "column", fixedSize(w, h), background(kRed), std::move(p), onPress, onLongPress,
                             std::move(children));
}

// Content of the test's own element types: real GTK widgets.
template <typename Make>
class LeafContent final : public NodeContent {
public:
    explicit LeafContent(Make make) : widget_(make()) {}
    GtkWidget *widget() override { return widget_; }
    void update(const FerroUINode &) override {}

private:
    GtkWidget *widget_;
};

int g_clicks = 0;

void registerTestTypes()
{
    auto &registry = NodeRendererRegistry::shared();
    registry.registerRenderer("test_button", [](const FerroUINode &) -> std::unique_ptr<NodeContent> {
        auto make = [] {
            GtkWidget *b = gtk_button_new_with_label("Go");
            g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkButton *) { ++g_clicks; }), nullptr);
            return b;
        };
        return std::make_unique<LeafContent<decltype(make)>>(make);
    });
    registry.registerRenderer("test_entry", [](const FerroUINode &) -> std::unique_ptr<NodeContent> {
        auto make = [] { return gtk_entry_new(); };
        return std::make_unique<LeafContent<decltype(make)>>(make);
    });
    registry.registerRenderer("test_label", [](const FerroUINode &) -> std::unique_ptr<NodeContent> {
        auto make = [] { return gtk_label_new("words"); };
        return std::make_unique<LeafContent<decltype(make)>>(make);
    });
}

class TouchInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed (scripts/apt-packages.txt)";
        registerNativeRenderers();
    }

    void SetUp() override
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        renderer_ = FerroTreeRenderer::create();
        registerTestTypes();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
        ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window_); }));
        xid_ = test::xidOf(window_);
        ASSERT_FALSE(xid_.empty()) << "needs the X11 backend";
        events(); // nothing left over from another test
    }

    void TearDown() override
    {
        xdo("mouseup 1");
        spinFor(50ms);
        gtk_window_destroy(GTK_WINDOW(window_));
        spinFor(50ms);
        events();
    }

    void show(NodePtr root)
    {
        renderer_->render(FerroUITree{1, 0, std::move(root)});
        spinUntil([&] {
            NodeView *r = renderer_->root();
            return r && gtk_widget_get_width(nodeViewWidget(*r)) == kWidth;
        });
        spinFor(50ms);
        focus();
    }

    // No window manager: the window is given the focus by hand.
    void focus()
    {
        xdo("windowfocus --sync " + xid_);
        spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(window_)); }, 3s);
    }

    GtkWidget *widgetOf(uint32_t id)
    {
        NodeView *v = renderer_->find(id);
        return v ? nodeViewWidget(*v) : nullptr;
    }

    // Window coordinates of a point of a node, as fractions of its size.
    std::string at(uint32_t id, double fx = 0.5, double fy = 0.5) { return at(widgetOf(id), fx, fy); }
    std::string at(GtkWidget *widget, double fx = 0.5, double fy = 0.5)
    {
        graphene_rect_t b;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget, window_, &b));
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
        return std::to_string(int(sx + b.origin.x + b.size.width * fx)) + " " +
               std::to_string(int(sy + b.origin.y + b.size.height * fy));
    }

    void xdo(const std::string &args)
    {
        const std::string command = "xdotool " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        spinFor(30ms);
    }

    void pointTo(uint32_t id, double fx = 0.5, double fy = 0.5)
    {
        xdo("mousemove --window " + xid_ + " " + at(id, fx, fy));
    }

    // Runs 'during' while a popup (a menu, as a child might open) holds the
    // pointer: the grab of a press in progress breaks.
    void popupWhile(const std::function<void()> &during)
    {
        GtkWidget *popover = gtk_popover_new();
        gtk_popover_set_child(GTK_POPOVER(popover), gtk_label_new("menu"));
        gtk_widget_set_parent(popover, widgetOf(1));
        gtk_popover_popup(GTK_POPOVER(popover));
        spinUntil([&] { return gtk_widget_get_mapped(popover); }, 3s);
        spinFor(200ms);
        during();
        gtk_popover_popdown(GTK_POPOVER(popover));
        spinFor(100ms);
        gtk_widget_unparent(popover);
    }

    // Red pixels drawn in the window now.
    double red()
    {
        test::Pixels p = test::drawWindow(window_, kWidth, kHeight);
        return p.fraction([](int r, int g, int b) { return r > 200 && g < 60 && b < 60; });
    }

    bool pressed(uint32_t id)
    {
        auto s = pressFeedbackOf(widgetOf(id));
        return s && s->pressed;
    }

    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
    std::string xid_;
};

TEST_F(TouchInput, PressHoldAndReleaseReachTheWritersWithTheirIdsAndThePressedNodeIsDrawnScaled)
{
    show(test::node(
        1, "column", std::nullopt,
        {pressable(12, 120, 120, 7, 0,
                   props({{"on_press_down", int64_t(3)}, {"on_press_up", int64_t(4)}, {"press-scale", 0.5}}))}));
    const double restRed = red();
    ASSERT_GT(restRed, 0.04); // 120x120 of 400x600
    pointTo(12);
    xdo("mousedown 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:3:12"}); // down, and nothing else yet
    EXPECT_TRUE(pressed(12));
    // Held: once the spring has settled, a quarter of the area.
    ASSERT_TRUE(spinUntil([&] { return !pressFeedbackOf(widgetOf(12))->moving; }, 3s));
    EXPECT_NEAR(pressFeedbackOf(widgetOf(12))->look.scale, 0.5, 0.002);
    EXPECT_NEAR(red() / restRed, 0.25, 0.05);
    // Dragged out of the node, it stays pressed.
    pointTo(12, 1.4, 0.5);
    EXPECT_TRUE(pressed(12));
    pointTo(12);
    xdo("mouseup 1");
    // Up at the release; no tap, the pointer went too far.
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:4:12"});
    EXPECT_FALSE(pressed(12));
    // A tap: down at the touch, then up and the tap's press at the release.
    xdo("click 1");
    EXPECT_EQ(awaitEvents(3), (std::vector<std::string>{"0:3:12", "0:4:12", "0:7:12"}));
    ASSERT_TRUE(spinUntil([&] { return !pressFeedbackOf(widgetOf(12))->moving; }, 3s));
    EXPECT_NEAR(pressFeedbackOf(widgetOf(12))->look.scale, 1, 0.002);
    spinFor(50ms); // drawn
    EXPECT_NEAR(red() / restRed, 1, 0.03);
}

TEST_F(TouchInput, LongPressDoubleTapAndTheTapAfterALongPress)
{
    show(test::node(1, "column", std::nullopt,
                    {pressable(20, 100, 100, 8, 5, {}),
                     pressable(21, 100, 100, 0, 0, props({{"on_double_tap", int64_t(9)}})),
                     pressable(22, 100, 100, 10, 0, props({{"on_double_tap", int64_t(11)}}))}));
    // Held still: the long press, and no tap at the release.
    pointTo(20);
    xdo("mousedown 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"1:5:20"});
    xdo("mouseup 1");
    spinFor(300ms);
    EXPECT_EQ(events(), std::vector<std::string>{});
    // A quick click is the tap.
    xdo("click 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:8:20"});
    // Moved away more than 10 px before the time: neither.
    xdo("mousedown 1");
    xdo("mousemove_relative -- 0 15");
    spinFor(700ms);
    xdo("mouseup 1");
    spinFor(200ms);
    EXPECT_EQ(events(), std::vector<std::string>{});

    // A double tap alone: one press; a single tap: nothing.
    pointTo(21);
    xdo("click --repeat 2 --delay 80 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:9:21"});
    xdo("click 1");
    spinFor(800ms);
    EXPECT_EQ(events(), std::vector<std::string>{});
    // Both: the double tap reports only its own id.
    pointTo(22);
    xdo("click --repeat 2 --delay 80 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:11:22"});
    spinFor(600ms);
    EXPECT_EQ(events(), std::vector<std::string>{});
}

// Taps, long presses and press feedback read the interaction clock: on a
// clock that stands still nothing of theirs moves however long the real
// wait, and each step of the clock moves them by exactly that much.
TEST_F(TouchInput, TapTimersAndPressFeedbackFollowAnInjectedClock)
{
    double now = 1000;
    setInteractionClock([&now] { return now; });
    struct Restore {
        ~Restore() { setInteractionClock({}); }
    } restore;
    show(test::node(1, "column", std::nullopt,
                    {pressable(40, 100, 100, 0, 0, props({{"press-scale", 0.5}})), pressable(41, 100, 100, 8, 5, {}),
                     pressable(42, 100, 100, 10, 0, props({{"on_double_tap", int64_t(11)}}))}));

    // The spring: at rest when pressed, and where the clock says after.
    pointTo(40);
    xdo("mousedown 1");
    ASSERT_TRUE(spinUntil([&] { return pressed(40); }, 3s));
    spinFor(300ms);
    EXPECT_NEAR(pressFeedbackOf(widgetOf(40))->look.scale, 1, 1e-9); // the clock stood still
    EXPECT_TRUE(pressFeedbackOf(widgetOf(40))->moving);
    now += 0.05;
    const double early = pressFeedbackOf(widgetOf(40))->look.scale;
    EXPECT_LT(early, 0.99);
    EXPECT_GT(early, 0.5);
    now += 5;
    EXPECT_NEAR(pressFeedbackOf(widgetOf(40))->look.scale, 0.5, 1e-3);
    EXPECT_TRUE(spinUntil([&] { return !pressFeedbackOf(widgetOf(40))->moving; }, 3s));
    xdo("mouseup 1");
    spinFor(100ms);

    // A long press comes when the clock has passed its time, not the wall's.
    pointTo(41);
    xdo("mousedown 1");
    spinFor(900ms);
    EXPECT_EQ(events(), std::vector<std::string>{});
    now += 1;
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"1:5:41"});
    xdo("mouseup 1");
    spinFor(100ms);
    EXPECT_EQ(events(), std::vector<std::string>{});

    // A tap that may yet become a double tap waits for the clock; two clicks
    // a tenth of a second apart on the wall but a second apart on the clock
    // are two taps, and two at one instant of the clock are the double tap.
    pointTo(42);
    xdo("click 1");
    spinFor(900ms);
    EXPECT_EQ(events(), std::vector<std::string>{});
    now += 1;
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:10:42"});
    xdo("click 1");
    spinFor(100ms);
    now += 1;
    xdo("click 1");
    spinFor(100ms);
    now += 1;
    EXPECT_EQ(awaitEvents(2), (std::vector<std::string>{"0:10:42", "0:10:42"}));
    xdo("click 1");
    spinFor(100ms);
    xdo("click 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:11:42"});
}

TEST_F(TouchInput, ADragOnAGestureAreaMovesItsSharedValue)
{
    SharedValueStore &store = SharedValueStore::shared();
    const int64_t id = 7005;
    const GenericProps area = props({{"pan-y-id", id}, {"pan-y-initial", 100.0}});
    show(test::node(1, "column", std::nullopt,
                    {FerroUINode::make(30, "gesture_area", fixedSize(300, 300), std::nullopt, area, 0, 0,
                                       {test::node(31, "column", fixedSize(50, 50))})}));
    EXPECT_EQ(store.value(id), 100);
    pointTo(30, 0.5, 0.3);
    xdo("mousedown 1");
    for (int i = 0; i < 3; ++i) {
        xdo("mousemove_relative -- 0 10");
    }
    EXPECT_TRUE(spinUntil([&] { return store.value(id) == 130; }, 3s)) << store.value(id);
    xdo("mouseup 1");
    EXPECT_EQ(store.value(id), 130);
    xdo("mousedown 1");
    xdo("mousemove_relative -- 0 -50");
    EXPECT_TRUE(spinUntil([&] { return store.value(id) == 80; }, 3s)) << store.value(id);
    xdo("mouseup 1");

    // A drag cut short by a popup taking the pointer: its release never
    // comes, and the next drag goes on from where the value is.
    xdo("mousedown 1");
    xdo("mousemove_relative -- 0 20");
    ASSERT_TRUE(spinUntil([&] { return store.value(id) == 100; }, 3s)) << store.value(id);
    popupWhile([&] { xdo("mouseup 1"); });
    focus();
    pointTo(30, 0.5, 0.3);
    xdo("mousedown 1");
    xdo("mousemove_relative -- 0 10");
    EXPECT_TRUE(spinUntil([&] { return store.value(id) == 110; }, 3s)) << store.value(id);
    xdo("mouseup 1");
}

TEST_F(TouchInput, APressTakenAwayEndsOnceAndSendsNoTap)
{
    show(test::node(1, "column", std::nullopt,
                    {pressable(12, 120, 120, 7, 0,
                               props({{"on_press_down", int64_t(3)},
                                      {"on_press_up", int64_t(4)},
                                      {"press-opacity", 0.5},
                                      {"press-scale", 0.9}}))}));
    const struct {
        const char *how;
        std::function<void()> takeAway;
    } cases[] = {
        {"the window loses the focus",
         [&] {
             GtkWidget *other = gtk_window_new();
             gtk_window_present(GTK_WINDOW(other));
             spinUntil([&] { return gtk_widget_get_mapped(other); });
             xdo("windowfocus --sync " + test::xidOf(other));
             spinUntil([&] { return !gtk_window_is_active(GTK_WINDOW(window_)); }, 3s);
             gtk_window_destroy(GTK_WINDOW(other));
         }},
        {"a popup takes the pointer",
         [&] { popupWhile([&] { EXPECT_FALSE(pressed(12)) << "the grab broke, yet the node stays pressed"; }); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        focus();
        pointTo(12);
        xdo("mousedown 1");
        EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:3:12"});
        ASSERT_TRUE(pressed(12));
        c.takeAway();
        // The next pointer report at the latest shows the press is over.
        focus();
        pointTo(12, 0.6, 0.6);
        EXPECT_TRUE(spinUntil([&] { return !pressed(12); }, 3s));
        EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_opacity(widgetOf(12)) > 0.999; }, 3s));
        xdo("mouseup 1");
        // One up, and no tap from a press that was taken away.
        EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:4:12"});
        // The next press starts afresh.
        xdo("click 1");
        EXPECT_EQ(awaitEvents(3), (std::vector<std::string>{"0:3:12", "0:4:12", "0:7:12"}));
    }
}

TEST_F(TouchInput, AChildButtonKeepsItsClickWhileThePressIsWatched)
{
    show(test::node(
        1, "column", std::nullopt,
        {FerroUINode::make(40, "test_button", fixedSize(120, 60), std::nullopt,
                           props({{"on_press_down", int64_t(41)}, {"on_press_up", int64_t(42)}, {"press-scale", 0.8}}),
                           0, 0, {})}));
    const int clicks = g_clicks;
    GtkWidget *button = gtk_widget_get_first_child(widgetOf(40));
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    xdo("mousemove --window " + xid_ + " " + at(button));
    xdo("mousedown 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:41:40"});
    EXPECT_TRUE(pressed(40));
    xdo("mouseup 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:42:40"});
    EXPECT_FALSE(pressed(40));
    EXPECT_EQ(g_clicks, clicks + 1);
}

TEST_F(TouchInput, ATapEndsTextEditingButNotTheTapThatStartedIt)
{
    show(test::node(1, "column", std::nullopt,
                    {FerroUINode::make(60, "test_entry", fixedSize(200, 40), std::nullopt, {}, 0, 0, {}),
                     pressable(61, 100, 100, 62, 0, {})}));
    GtkWidget *entry = gtk_widget_get_first_child(widgetOf(60));
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    auto editing = [&] {
        GtkWidget *f = gtk_root_get_focus(GTK_ROOT(window_));
        return f && gtk_widget_is_ancestor(f, entry);
    };
    pointTo(60);
    xdo("click 1");
    spinFor(200ms);
    EXPECT_TRUE(editing()) << "the tap that focused the field ended its editing";
    xdo("click 1");
    spinFor(200ms);
    EXPECT_TRUE(editing()) << "a tap in the field ended its editing";
    pointTo(61);
    xdo("click 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:62:61"});
    EXPECT_FALSE(editing());
}

TEST_F(TouchInput, TextSelectionIsHandedDownToTheNearestSetting)
{
    auto label = [](uint32_t id) {
        return FerroUINode::make(id, "test_label", std::nullopt, std::nullopt, {}, 0, 0, {});
    };
    auto tree = [&](GenericProps outer) {
        return FerroUINode::make(70, "column", std::nullopt, std::nullopt, outer, 0, 0,
                                 {label(71),
                                  FerroUINode::make(72, "column", std::nullopt, std::nullopt,
                                                    props({{"selectable", false}}), 0, 0, {label(73)}),
                                  FerroUINode::make(74, "column", std::nullopt, std::nullopt,
                                                    props({{"selectable", std::string("yes")}}), 0, 0, {label(75)})});
    };
    auto selectable = [&](uint32_t id) {
        return bool(gtk_label_get_selectable(GTK_LABEL(gtk_widget_get_first_child(widgetOf(id)))));
    };
    show(test::node(1, "column", std::nullopt, {tree(props({{"selectable", true}}))}));
    EXPECT_TRUE(selectable(71));
    EXPECT_FALSE(selectable(73)); // false turns it off
    EXPECT_FALSE(selectable(75)); // a text is not 1
    show(test::node(1, "column", std::nullopt, {tree(props({{"selectable", int64_t(0)}}))}));
    EXPECT_FALSE(selectable(71));
    show(test::node(1, "column", std::nullopt, {tree(props({{"selectable", int64_t(1)}}))}));
    EXPECT_TRUE(selectable(71));
}

TEST_F(TouchInput, DroppingSelectableGivesBackTheSurroundingSetting)
{
    auto label = [](uint32_t id) {
        return FerroUINode::make(id, "test_label", std::nullopt, std::nullopt, {}, 0, 0, {});
    };
    // 80 (outer) holds 81 (inner) holding the label 82, and the label 83 of its own.
    auto tree = [&](GenericProps outer, GenericProps inner) {
        return test::node(
            1, "column", std::nullopt,
            {FerroUINode::make(
                80, "column", std::nullopt, std::nullopt, outer, 0, 0,
                {FerroUINode::make(81, "column", std::nullopt, std::nullopt, inner, 0, 0, {label(82)}), label(83)})});
    };
    GtkWidget *words = nullptr;
    // What the user gets from dragging across the label's text with the
    // pointer: a selection or none.
    auto dragSelects = [&](uint32_t id) {
        words = gtk_widget_get_first_child(widgetOf(id));
        EXPECT_TRUE(GTK_IS_LABEL(words));
        gtk_label_select_region(GTK_LABEL(words), 0, 0);
        pointTo(id, 0.02, 0.5);
        xdo("mousedown 1");
        xdo("mousemove --window " + xid_ + " " + at(id, 0.5, 0.5));
        xdo("mousemove --window " + xid_ + " " + at(id, 0.98, 0.5));
        xdo("mouseup 1");
        spinFor(50ms);
        int start = 0, end = 0;
        return gtk_label_get_selection_bounds(GTK_LABEL(words), &start, &end) && end > start;
    };
    const GenericProps none;
    const struct {
        const char *name;
        GenericProps outer, inner;
        bool inner82, outer83;
    } steps[] = {
        {"inner on", none, props({{"selectable", true}}), true, false},
        {"inner dropped, nothing around", none, none, false, false},
        {"outer on, inner off", props({{"selectable", true}}), props({{"selectable", false}}), false, true},
        {"inner dropped: the outer setting again", props({{"selectable", true}}), none, true, true},
        {"outer dropped too", none, none, false, false},
    };
    for (const auto &step : steps) {
        show(tree(step.outer, step.inner));
        EXPECT_EQ(dragSelects(82), step.inner82) << step.name;
        EXPECT_EQ(bool(gtk_label_get_selectable(GTK_LABEL(words))), step.inner82) << step.name;
        EXPECT_EQ(dragSelects(83), step.outer83) << step.name;
    }
}

// The app's own text element: a drag selects its words only while a node
// around it is selectable (a label takes the light leaf's place then), and
// the text looks the same either way.
TEST_F(TouchInput, TheTextElementSelectsWhileSelectable)
{
    auto tree = [&](GenericProps outer) {
        return test::node(1, "column", std::nullopt,
                          {FerroUINode::make(90, "column", std::nullopt, std::nullopt, std::move(outer), 0, 0,
                                             {test::node(91, "text", std::nullopt, {}, std::nullopt,
                                                         props({{"text", std::string("Select these words")}}))})},
                          test::background(0xFFFFFFFF));
    };
    auto shown = [&] { return textLabelOf(renderer_->find(91)->contentWidget()); };
    auto dragSelects = [&] {
        GtkWidget *words = shown();
        if (GTK_IS_LABEL(words)) {
            gtk_label_select_region(GTK_LABEL(words), 0, 0);
        }
        pointTo(91, 0.01, 0.5);
        xdo("mousedown 1");
        xdo("mousemove --window " + xid_ + " " + at(91, 0.5, 0.5));
        xdo("mousemove --window " + xid_ + " " + at(91, 0.99, 0.5));
        xdo("mouseup 1");
        spinFor(50ms);
        int start = 0, end = 0;
        return GTK_IS_LABEL(words) && gtk_label_get_selection_bounds(GTK_LABEL(words), &start, &end) && end > start;
    };
    show(tree({}));
    ASSERT_TRUE(isTextLeaf(shown()));
    const test::Pixels before = test::drawWindow(window_, kWidth, kHeight);
    EXPECT_FALSE(dragSelects());

    show(tree(props({{"selectable", true}})));
    ASSERT_TRUE(GTK_IS_LABEL(shown()));
    EXPECT_STREQ(textLeafText(shown()), "Select these words");
    gtk_label_select_region(GTK_LABEL(shown()), 0, 0);
    spinFor(30ms);
    EXPECT_EQ(test::differing(before, test::drawWindow(window_, kWidth, kHeight)), 0.0) << "the label looks the same";
    EXPECT_TRUE(dragSelects());

    show(tree({}));
    EXPECT_TRUE(isTextLeaf(shown())) << "the leaf is back once nothing around it is selectable";
    EXPECT_FALSE(dragSelects());
    EXPECT_EQ(test::differing(before, test::drawWindow(window_, kWidth, kHeight)), 0.0);
}

// The gestures of a node widget of the given type.
template <typename T>
T *gestureOf(GtkWidget *widget, GType type)
{
    GListModel *list = gtk_widget_observe_controllers(widget);
    T *found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(list) && !found; ++i) {
        auto *c = static_cast<GObject *>(g_list_model_get_item(list, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) {
            found = reinterpret_cast<T *>(c);
        }
        g_object_unref(c);
    }
    g_object_unref(list);
    return found;
}

TEST_F(TouchInput, PinchAndSwipeThroughTheirHandlers)
{
    SharedValueStore &store = SharedValueStore::shared();
    const int64_t pinchId = 7003, panId = 7006;
    store.set(panId, 40); // from an earlier screen
    auto area = [&](uint32_t id, GenericProps p) {
        return FerroUINode::make(id, "gesture_area", fixedSize(200, 150), std::nullopt, std::move(p), 0, 0, {});
    };
    const GenericProps stored = props({{"pinch-id", pinchId},
                                       {"pinch-min", 0.5},
                                       {"pinch-max", 3.0},
                                       {"on_pinch_end", int64_t(7)},
                                       {"on_swipe", int64_t(11)},
                                       {"swipe-fingers", int64_t(2)},
                                       {"pan-y-id", panId},
                                       {"pan-y-initial", 100.0}});
    show(test::node(1, "column", std::nullopt,
                    {area(50, stored), area(51, props({{"on_pinch_end", int64_t(8)}})), area(52, {})}));
    EXPECT_EQ(store.value(pinchId), 1); // seeded
    EXPECT_EQ(store.value(panId), 40);  // kept

    auto *zoom = gestureOf<GtkGestureZoom>(widgetOf(50), GTK_TYPE_GESTURE_ZOOM);
    ASSERT_NE(zoom, nullptr);
    for (double m : {2.0, 4.0}) {
        g_signal_emit_by_name(zoom, "scale-changed", m);
    }
    EXPECT_EQ(store.value(pinchId), 3); // x2, then x2 held at the maximum
    g_signal_emit_by_name(zoom, "end", nullptr);
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"9:7:50:3.00"});
    g_signal_emit_by_name(zoom, "scale-changed", 0.1); // a new pinch from 1: x0.1
    EXPECT_EQ(store.value(pinchId), 0.5);
    g_signal_emit_by_name(zoom, "cancel", nullptr); // cancelled: ends as an end does
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"9:7:50:0.50"});
    g_signal_emit_by_name(zoom, "scale-changed", 2.0);
    EXPECT_EQ(store.value(pinchId), 1); // from 1 again, not from 0.1

    // Without a shared value the scale is kept locally, pinch after pinch.
    auto *local = gestureOf<GtkGestureZoom>(widgetOf(51), GTK_TYPE_GESTURE_ZOOM);
    ASSERT_NE(local, nullptr);
    g_signal_emit_by_name(local, "scale-changed", 2.0);
    g_signal_emit_by_name(local, "end", nullptr);
    g_signal_emit_by_name(local, "scale-changed", 1.5);
    g_signal_emit_by_name(local, "end", nullptr);
    EXPECT_EQ(awaitEvents(2), (std::vector<std::string>{"9:8:51:2.00", "9:8:51:3.00"}));
    // Neither a pinch id nor a callback: no pinch, and no swipe.
    EXPECT_EQ(gestureOf<GtkGestureZoom>(widgetOf(52), GTK_TYPE_GESTURE_ZOOM), nullptr);
    EXPECT_EQ(gestureOf<GtkGestureSwipe>(widgetOf(52), GTK_TYPE_GESTURE_SWIPE), nullptr);

    auto *swipe = gestureOf<GtkGestureSwipe>(widgetOf(50), GTK_TYPE_GESTURE_SWIPE);
    ASSERT_NE(swipe, nullptr);
    guint points = 0;
    g_object_get(swipe, "n-points", &points, nullptr);
    EXPECT_EQ(points, 2u); // one-finger swipes are not its
    for (auto [vx, vy] : {std::pair{-900.0, 50.0}, {0.0, 1200.0}, {100.0, 80.0}}) {
        g_signal_emit_by_name(swipe, "swipe", vx, vy);
    }
    EXPECT_EQ(awaitEvents(2), (std::vector<std::string>{"2:11:50:left", "2:11:50:down"}));

    // A new tree with another initial pan value moves the value at once.
    show(test::node(1, "column", std::nullopt,
                    {area(50, props({{"pan-y-id", panId}, {"pan-y-initial", 200.0}})), area(51, {}), area(52, {})}));
    EXPECT_EQ(store.value(panId), 200);
    EXPECT_EQ(gestureOf<GtkGestureSwipe>(widgetOf(50), GTK_TYPE_GESTURE_SWIPE), nullptr);
}

TEST_F(TouchInput, ANodeRemovedWhilePressedSendsItsUpOnce)
{
    auto tree = [&](bool withNode) {
        NodeList children;
        if (withNode) {
            children.push_back(pressable(80, 120, 120, 0, 0, props({{"on_press_up", int64_t(81)}})));
        }
        children.push_back(test::node(82, "column", fixedSize(10, 10)));
        return FerroUINode::make(1, "column", std::nullopt, std::nullopt, {}, 0, 0, std::move(children));
    };
    show(tree(true));
    pointTo(80);
    xdo("mousedown 1");
    spinFor(100ms);
    EXPECT_EQ(events(), std::vector<std::string>{}); // only an up id: nothing at the touch
    show(tree(false));
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:81:80"});
    xdo("mouseup 1");
    spinFor(200ms);
    EXPECT_EQ(events(), std::vector<std::string>{});
}

// A layer without handlers over the screen takes the pointer only where it
// draws: its transparent parts let picks and clicks through to what is
// under it, its own children still take theirs, and a handler makes its
// whole frame take the pointer.
TEST_F(TouchInput, ANodeWithoutHandlersTakesThePointerOnlyWhereItDraws)
{
    auto absolute = [](float top, float left, float w, float h) {
        NodeLayout l = fixedSize(w, h);
        l.positionType = 1;
        l.positionTop = top;
        l.positionLeft = left;
        return l;
    };
    auto tree = [&](uint32_t overlayPress) {
        NodeStyle rounded = background(0xFF00A000u);
        rounded.borderRadius = 50;
        NodeStyle ring;
        ring.borderWidth = 10;
        ring.borderColor = int32_t(0xFF000000u);
        return test::node(1, "column", std::nullopt,
                          {pressable(12, 200, 200, 7, 0, {}),
                           // Transparent and 400x400, over the red node; one blue child
                           // with a handler at its top-left corner.
                           FerroUINode::make(30, "column", absolute(0, 0, 400, 400), std::nullopt, {}, overlayPress, 0,
                                             {FerroUINode::make(31, "column", fixedSize(50, 50),
                                                                background(0xFF0000FFu), {}, 9, 0, {})}),
                           // Drawn, without a handler: a green disc, and a ring of border.
                           test::node(40, "column", absolute(150, 150, 100, 100), {}, rounded),
                           test::node(41, "column", absolute(300, 0, 100, 100), {}, ring)});
    };
    show(tree(0));
    GtkWidget *root = widgetOf(1);
    auto picked = [&](double x, double y) -> uint32_t {
        for (GtkWidget *w = gtk_widget_pick(root, x, y, GTK_PICK_DEFAULT); w; w = gtk_widget_get_parent(w)) {
            if (NodeView *v = nodeViewOf(w)) {
                return v->id();
            }
        }
        return 0;
    };
    const struct {
        double x, y;
        uint32_t id;
        const char *why;
    } cases[] = {
        {100, 100, 12, "through the transparent layer to the red node"},
        {25, 25, 31, "the layer's child with a handler"},
        {350, 100, 0, "nothing drawn there: no node"},
        {200, 200, 40, "the disc's middle"},
        {155, 155, 12, "outside the disc's round corner: the red node under it"},
        {5, 350, 41, "on the ring's stroke"},
        {50, 350, 0, "inside the ring"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(picked(c.x, c.y), c.id) << c.x << "," << c.y << ": " << c.why;
    }
    // Real clicks: under the layer, and on its child.
    pointTo(12, 0.5, 0.5);
    xdo("click 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:7:12"});
    pointTo(31);
    xdo("click 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:9:31"});

    // With a handler of its own the layer takes its whole frame.
    show(tree(11));
    EXPECT_EQ(picked(100, 100), 30u);
    EXPECT_EQ(picked(25, 25), 31u);
    pointTo(12, 0.5, 0.5);
    xdo("click 1");
    EXPECT_EQ(awaitEvents(1), std::vector<std::string>{"0:11:30"});
}

// Press feedback is the outermost modifier: held, it moves the rotated node
// straight down, not along the rotated node's own axis.
TEST_F(TouchInput, PressFeedbackMovesTheRotatedNodeDown)
{
    show(test::node(1, "column", std::nullopt,
                    {test::node(2, "column", fixedSize(0, 100)),
                     pressable(12, 100, 40, 7, 0, props({{"rotate", 90.0}, {"press-translate-y", 20.0}}))}));
    auto centre = [&] {
        graphene_rect_t b;
        EXPECT_TRUE(gtk_widget_compute_bounds(widgetOf(12), widgetOf(1), &b));
        return std::pair<double, double>{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    };
    graphene_rect_t rest;
    ASSERT_TRUE(gtk_widget_compute_bounds(widgetOf(12), widgetOf(1), &rest));
    EXPECT_NEAR(rest.size.width, 40, 0.5) << "turned a quarter";
    EXPECT_NEAR(centre().first, 50, 0.5);
    EXPECT_NEAR(centre().second, 120, 0.5);
    pointTo(12);
    xdo("mousedown 1");
    ASSERT_TRUE(spinUntil([&] { return pressed(12) && !pressFeedbackOf(widgetOf(12))->moving; }, 3s));
    EXPECT_NEAR(centre().first, 50, 0.5) << "moved along the turned axis";
    EXPECT_NEAR(centre().second, 140, 0.5);
    xdo("mouseup 1");
}

// The gesture area stacks its children with no gap, each centred across the
// widest, whatever flex rules its layout carries.
TEST_F(TouchInput, AGestureAreaStacksItsChildrenCentred)
{
    NodeLayout area = fixedSize(300, 300);
    area.gap = 10;
    area.flexDirection = 1;
    area.alignItems = 4;
    show(test::node(1, "column", std::nullopt,
                    {FerroUINode::make(
                        30, "gesture_area", area, std::nullopt, {}, 0, 0,
                        {test::node(31, "column", fixedSize(50, 50)), test::node(32, "column", fixedSize(100, 20))})}));
    auto box = [&](uint32_t id) {
        graphene_rect_t b{};
        EXPECT_TRUE(gtk_widget_compute_bounds(widgetOf(id), widgetOf(30), &b));
        return std::array<int, 4>{int(b.origin.x), int(b.origin.y), int(b.size.width), int(b.size.height)};
    };
    EXPECT_EQ(box(31), (std::array<int, 4>{25, 0, 50, 50}));
    EXPECT_EQ(box(32), (std::array<int, 4>{0, 50, 100, 20}));
}

} // namespace
} // namespace ferro
