// Touch end to end, with the GSK cairo renderer under Xvfb: a route of the
// real example app ("_test/native/touch") publishes a node with finger
// down, finger up and tap callbacks and a press scale, a long-press node,
// a gesture area writing a shared value and a node bound to it. XTest
// presses, holds, drags and releases; PHP's callbacks record which handler
// ran with the ids of its event, and PHP republishes a new background.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "press_feedback.h"
#include "x_pointer.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::NativeHarness;
using test::WidgetBounds;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

// The handlers PHP ran, in order, as "handler:node", and the callback id of
// each handler name (the same name always has the same id).
struct Ran {
    std::vector<std::string> handlers;
    std::map<std::string, int64_t> ids;
};
Ran ran()
{
    Ran r;
    for (const auto &e : harness().events()) {
        if (e.contains("handler")) {
            const std::string name = e["handler"].get<std::string>();
            r.handlers.push_back(name + ":" + std::to_string(e["node_id"].get<int64_t>()));
            r.ids.emplace(name + ":" + std::to_string(e["node_id"].get<int64_t>()), e["callback_id"].get<int64_t>());
        }
    }
    return r;
}

bool waitForHandlers(std::size_t n)
{
    return harness().waitFor([&] { return ran().handlers.size() >= n; });
}

class Pointer {
public:
    Pointer() : xid_(test::xidOf(harness().window())) {}

    bool to(uint32_t id, int dy = 0)
    {
        std::optional<WidgetBounds> b = harness().bounds(id);
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(harness().window()), &sx, &sy);
        return b && run("windowfocus --sync " + xid_ + " mousemove --window " + xid_ + " " +
                        std::to_string(int(sx) + b->centreX()) + " " + std::to_string(int(sy) + b->centreY() + dy));
    }
    bool run(const std::string &args)
    {
        const bool ok = std::system(("xdotool " + args).c_str()) == 0;
        test::spinFor(30ms);
        return ok;
    }

private:
    std::string xid_;
};

double redShare(const test::Pixels &p)
{
    return p.fraction([](int r, int g, int b) { return r > 200 && g < 60 && b < 60; });
}

bool isColour(const std::array<int, 4> &p, int r, int g, int b)
{
    return std::abs(p[0] - r) <= 16 && std::abs(p[1] - g) <= 16 && std::abs(p[2] - b) <= 16;
}

// One visit of the screen (PHP keeps its tap count for the visit).
TEST(NativeTouch, PressHoldDragAndReleaseReachPhpWithTheirIds)
{
    NativeHarness &h = harness();
    h.open("/_test/native/touch");
    ASSERT_TRUE(h.waitForScreen(1)) << "no touch screen";
    Pointer pointer;
    const double restRed = redShare(h.draw());
    ASSERT_GT(restRed, 0.03);

    // Held: the finger-down callback runs, and the node is drawn at half
    // size once the spring has settled.
    ASSERT_TRUE(pointer.to(2));
    ASSERT_TRUE(pointer.run("mousedown 1"));
    ASSERT_TRUE(waitForHandlers(1));
    EXPECT_EQ(ran().handlers, std::vector<std::string>{"press_down:2"});
    ASSERT_TRUE(h.waitFor([&] {
        auto s = pressFeedbackOf(h.widget(2));
        return s && !s->moving;
    }));
    EXPECT_NEAR(pressFeedbackOf(h.widget(2))->look.scale, 0.5, 0.002);
    EXPECT_NEAR(redShare(h.draw()) / restRed, 0.25, 0.05);

    // Released: finger up, then the tap; PHP republishes green.
    ASSERT_TRUE(pointer.run("mouseup 1"));
    ASSERT_TRUE(waitForHandlers(3));
    EXPECT_EQ(ran().handlers, (std::vector<std::string>{"press_down:2", "press_up:2", "press:2"}));
    ASSERT_TRUE(h.waitFor([&] {
        auto s = pressFeedbackOf(h.widget(2));
        return s && !s->pressed && !s->moving;
    })) << "not back to full size";
    EXPECT_NEAR(pressFeedbackOf(h.widget(2))->look.scale, 1, 0.002);
    const WidgetBounds node = *h.bounds(2);
    ASSERT_TRUE(h.waitFor([&] { return isColour(h.draw().at(node.x + 3, node.y + 3), 0, 170, 0); }))
        << "not green: " << ::testing::PrintToString(h.draw().at(node.x + 3, node.y + 3)) << " at " << node;

    // Held still on node 4: the long press, and no tap at the release.
    ASSERT_TRUE(pointer.to(4));
    ASSERT_TRUE(pointer.run("mousedown 1"));
    ASSERT_TRUE(waitForHandlers(4));
    ASSERT_TRUE(pointer.run("mouseup 1"));
    test::spinFor(300ms);
    EXPECT_EQ(ran().handlers.size(), 4u);
    EXPECT_EQ(ran().handlers.back(), "long_press:4");

    // Dragged 40 px down on the gesture area: node 6 follows by 40.
    const WidgetBounds bound = *h.bounds(6);
    ASSERT_TRUE(pointer.to(5, -30));
    ASSERT_TRUE(pointer.run("mousedown 1"));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pointer.run("mousemove_relative -- 0 10"));
    }
    ASSERT_TRUE(pointer.run("mouseup 1"));
    EXPECT_TRUE(h.waitFor([&] { return h.bounds(6) && h.bounds(6)->y == bound.y + 40; }))
        << "node 6 at y " << (h.bounds(6) ? h.bounds(6)->y : -1) << ", from " << bound.y;

    // A press whose grab a popup breaks: down, one up, no tap, and nothing
    // stays pressed.
    ASSERT_TRUE(pointer.to(2));
    ASSERT_TRUE(pointer.run("mousedown 1"));
    ASSERT_TRUE(waitForHandlers(5));
    GtkWidget *popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), gtk_label_new("menu"));
    gtk_widget_set_parent(popover, h.widget(1));
    gtk_popover_popup(GTK_POPOVER(popover));
    ASSERT_TRUE(h.waitFor([&] { return gtk_widget_get_mapped(popover); }));
    EXPECT_TRUE(h.waitFor([&] { return !pressFeedbackOf(h.widget(2))->pressed; })) << "still pressed";
    ASSERT_TRUE(pointer.run("mouseup 1"));
    gtk_popover_popdown(GTK_POPOVER(popover));
    test::spinFor(300ms);
    gtk_widget_unparent(popover);
    ASSERT_TRUE(waitForHandlers(6));
    test::spinFor(300ms);
    const Ran all = ran();
    EXPECT_EQ(std::vector<std::string>(all.handlers.begin() + 4, all.handlers.end()),
              (std::vector<std::string>{"press_down:2", "press_up:2"}));

    // Each handler came with its own callback id.
    std::set<int64_t> distinct;
    for (const auto &[name, id] : all.ids) {
        EXPECT_GT(id, 0) << name;
        distinct.insert(id);
    }
    EXPECT_EQ(distinct.size(), all.ids.size());
    EXPECT_EQ(all.ids.size(), 4u); // press_down, press_up, press of node 2; long_press of node 4
}

} // namespace
} // namespace ferro
