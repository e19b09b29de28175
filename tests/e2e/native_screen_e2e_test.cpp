// Native screens end to end, with the GSK cairo renderer under Xvfb: routes
// of the real example app (routes/test.php, "_test/native/...") publish
// from PHP through the extension; the element reader, the UI bridge and the
// app's root view put them on screen; clicks go in through XTest; PHP
// records the events it took and republishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "capture_output.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "tree_renderer.h"
#include "ui_bridge.h"

namespace ferro {
namespace {

using test::NativeHarness;
using test::WidgetBounds;
using namespace std::chrono_literals;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

struct Rgb {
    int r, g, b;
};

std::string show(const std::array<int, 4> &p)
{
    return "rgba(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]) + ")";
}

bool near(const std::array<int, 4> &p, Rgb c, int tolerance = 16)
{
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

int brightness(const std::array<int, 4> &p) { return p[0] + p[1] + p[2]; }

// Every node view of the screen, by id.
std::map<uint32_t, NodeView *> viewsById()
{
    std::map<uint32_t, NodeView *> out;
    std::vector<NodeView *> pending{harness().screen()->root()};
    while (!pending.empty()) {
        NodeView *v = pending.back();
        pending.pop_back();
        out[v->id()] = v;
        pending.insert(pending.end(), v->children().begin(), v->children().end());
    }
    return out;
}

// The widget and node object of every node, held so that pointers stay
// comparable after a republish.
struct Mounted {
    std::map<uint32_t, GtkWidget *> widgets;
    std::map<uint32_t, NodePtr> nodes;

    static Mounted take()
    {
        Mounted m;
        for (auto &[id, v] : viewsById()) {
            m.widgets[id] = GTK_WIDGET(g_object_ref(nodeViewWidget(*v)));
            m.nodes[id] = v->node();
        }
        return m;
    }
    ~Mounted()
    {
        for (auto &[id, w] : widgets) {
            g_object_unref(w);
        }
    }
};

// A node's background as ARGB (0 without a style).
uint32_t background(uint32_t id)
{
    NodeView *v = harness().view(id);
    return v && v->node()->style ? static_cast<uint32_t>(v->node()->style->bgColor) : 0;
}

// The layout screen: bounds by node id (window pixels, the window 400x720)
// as the flex rules place them.
TEST(NativeScreen, LayoutLookAndUpdatesByIdentity)
{
    NativeHarness &h = harness();
    h.open("/_test/native/layout");
    ASSERT_TRUE(h.waitForScreen(1)) << "no layout screen";

    struct Case {
        uint32_t id;
        WidgetBounds bounds;
        const char *why;
    };
    const Case cases[] = {
        {1, {0, 0, 400, 720}, "the root takes the screen"},
        {10, {0, 0, 400, 100}, "fixed height, stretched across"},
        {11, {0, 100, 400, 72}, "10 % of the screen's height"},
        {12, {0, 172, 400, 60}, "a row of fixed height"},
        {121, {0, 172, 50, 60}, "fixed width, cross fill"},
        {122, {50, 172, 300, 60}, "the grower takes the free 300"},
        {123, {350, 172, 50, 60}, "after the grower"},
        {131, {0, 232, 40, 20}, "justify start"},
        {133, {80, 232, 40, 20}, "justify start"},
        {141, {140, 252, 40, 20}, "justify center: 280 free, 140 before"},
        {143, {220, 252, 40, 20}, "justify center"},
        {151, {280, 272, 40, 20}, "justify end"},
        {153, {360, 272, 40, 20}, "justify end"},
        {161, {0, 292, 40, 20}, "space between: ends flush"},
        {162, {180, 292, 40, 20}, "space between: 140 between"},
        {163, {360, 292, 40, 20}, "space between"},
        {171, {47, 312, 40, 20}, "space around: 280/3, half before (46.67)"},
        {172, {180, 312, 40, 20}, "space around"},
        {173, {313, 312, 40, 20}, "space around (313.33)"},
        {181, {70, 332, 40, 20}, "space evenly: 280/4"},
        {182, {180, 332, 40, 20}, "space evenly"},
        {183, {290, 332, 40, 20}, "space evenly"},
        {19, {0, 352, 400, 368}, "fill: the rest of the column"},
        {191, {20, 372, 160, 100}, "fixed size after its margins"},
        {192, {20, 492, 160, 60}, "below the first, margins between"},
        {193, {20, 572, 160, 100}, "below the gradient"},
        {194, {300, 362, 40, 40}, "absolute: left 300, top 10 in its container"},
        {30, {300, 652, 80, 40}, "absolute: left 300, top 300"},
    };
    for (const Case &c : cases) {
        const auto b = h.bounds(c.id);
        ASSERT_TRUE(b.has_value()) << "node " << c.id << " has no widget";
        EXPECT_EQ(*b, c.bounds) << "node " << c.id << ": " << c.why;
    }

    // The look, sampled where each part must show.
    test::Pixels px = h.draw();
    ASSERT_EQ(px.width, NativeHarness::kWidth);
    ASSERT_EQ(px.height, NativeHarness::kHeight);
    const Rgb backdrop{0xF0, 0xF0, 0xF0};
    struct Colour {
        uint32_t id;
        Rgb rgb;
    };
    for (const Colour &c :
         {Colour{10, {255, 0, 0}}, Colour{11, {0, 0xC0, 0}}, Colour{121, {0, 0, 255}}, Colour{122, {255, 255, 0}},
          Colour{123, {255, 0, 255}}, Colour{172, {0x40, 0x40, 0x40}}, Colour{191, {0x33, 0x66, 0xCC}},
          Colour{193, {255, 255, 255}}, Colour{194, {255, 0x80, 0}}, Colour{30, {0x80, 0x80, 0x80}}}) {
        const WidgetBounds b = *h.bounds(c.id);
        EXPECT_TRUE(near(px.at(b.centreX(), b.centreY()), c.rgb))
            << "centre of node " << c.id << ": " << show(px.at(b.centreX(), b.centreY()));
    }
    const WidgetBounds card = *h.bounds(191);
    EXPECT_TRUE(near(px.at(card.x, card.y), backdrop))
        << "radius 12: the corner shows what lies beneath " << show(px.at(card.x, card.y));
    EXPECT_TRUE(near(px.at(card.x + 1, card.centreY()), {0, 0, 0}))
        << "border 4 inside the edge: " << show(px.at(card.x + 1, card.centreY()));
    EXPECT_TRUE(near(px.at(card.x + 6, card.centreY()), {0x33, 0x66, 0xCC})) << "inside the border";
    const WidgetBounds gradient = *h.bounds(192);
    EXPECT_TRUE(near(px.at(gradient.x + 1, gradient.centreY()), {255, 0, 0}, 24))
        << "gradient start: " << show(px.at(gradient.x + 1, gradient.centreY()));
    EXPECT_TRUE(near(px.at(gradient.x + gradient.width - 2, gradient.centreY()), {0, 0, 255}, 24))
        << "gradient end: " << show(px.at(gradient.x + gradient.width - 2, gradient.centreY()));
    const WidgetBounds raised = *h.bounds(193);
    const auto under = px.at(raised.centreX(), raised.y + raised.height + 2);
    EXPECT_TRUE(near(px.at(380, 600), backdrop)) << "backdrop away from the shadow: " << show(px.at(380, 600));
    EXPECT_LT(brightness(under), brightness(px.at(380, 600)) - 15) << "elevation 8 darkens below: " << show(under);
    const WidgetBounds badge = *h.bounds(194);
    EXPECT_TRUE(near(px.at(badge.x + 1, badge.y + 1), backdrop)) << "the badge is round";

    // A press on node 30 reaches PHP, which republishes with leaf 122
    // recoloured: every node keeps its widget, only the leaf's node object
    // (and those on its path) is new.
    const std::size_t seen = h.events().size();
    const Mounted before = Mounted::take();
    ASSERT_TRUE(h.click(30));
    ASSERT_TRUE(h.waitFor([] { return background(122) == 0xFF00FFFF; })) << "no recoloured leaf";
    ASSERT_GT(h.events().size(), seen);
    EXPECT_EQ(h.events()[seen]["node_id"], 30);
    const Mounted after = Mounted::take();
    ASSERT_EQ(after.widgets.size(), before.widgets.size());
    for (auto &[id, w] : before.widgets) {
        EXPECT_EQ(after.widgets.at(id), w) << "node " << id << " kept its widget";
        if (id != 1 && id != 12 && id != 122) {
            EXPECT_EQ(after.nodes.at(id), before.nodes.at(id)) << "node " << id << " was not touched";
        }
    }
    EXPECT_NE(after.nodes.at(122), before.nodes.at(122));
    px = h.draw();
    const WidgetBounds leaf = *h.bounds(122);
    EXPECT_TRUE(near(px.at(leaf.centreX(), leaf.centreY()), {0, 255, 255}))
        << show(px.at(leaf.centreX(), leaf.centreY()));

    // The next press changes the leaf's type: its widget is made anew, in
    // the same place; the others stay.
    ASSERT_TRUE(h.click(30));
    ASSERT_TRUE(h.waitFor([] { return harness().view(122) && harness().view(122)->node()->type == "rect"; }));
    const Mounted recreated = Mounted::take();
    for (auto &[id, w] : before.widgets) {
        if (id == 122) {
            EXPECT_NE(recreated.widgets.at(id), w) << "a type change recreates";
        } else {
            EXPECT_EQ(recreated.widgets.at(id), w) << "node " << id << " kept its widget";
        }
    }
    EXPECT_EQ(*h.bounds(122), (WidgetBounds{50, 172, 300, 60}));
    ASSERT_TRUE(h.leave());
}

// A click on a pressable node reaches PHP as its press event; PHP's
// callback runs and the republished tree recolours the leaf in place. A
// click on a node without a press callback sends nothing.
TEST(NativeScreen, PressReachesPhpWhichRepublishes)
{
    NativeHarness &h = harness();
    h.open("/_test/native/press");
    ASSERT_TRUE(h.waitForScreen(1)) << "no press screen";
    ASSERT_EQ(background(3), 0xFFFF0000u);
    GtkWidget *leaf = h.widget(3);
    const WidgetBounds b = *h.bounds(3);
    EXPECT_TRUE(near(h.draw().at(b.centreX(), b.centreY()), {255, 0, 0}));

    const std::size_t seen = h.events().size();
    ASSERT_TRUE(h.click(3)) << "the leaf has no press callback";
    ASSERT_TRUE(h.click(2));
    ASSERT_TRUE(h.waitFor([] { return background(3) == 0xFF00AA00u; })) << "no republish after the press";
    const std::vector<nlohmann::json> events = h.events();
    ASSERT_EQ(events.size(), seen + 1) << "one press, from node 2 only";
    const nlohmann::json &press = events.back();
    EXPECT_EQ(press["route"], "press");
    EXPECT_EQ(press["type"], 0) << "a press event";
    EXPECT_EQ(press["node_id"], 2);
    EXPECT_EQ(press["callback_id"], h.view(2)->node()->onPress) << "the callback id the tree carries";
    EXPECT_NE(h.view(2)->node()->onPress, 0u);

    EXPECT_EQ(h.widget(3), leaf) << "the leaf is updated in place";
    EXPECT_TRUE(near(h.draw().at(b.centreX(), b.centreY()), {0, 0xAA, 0}))
        << show(h.draw().at(b.centreX(), b.centreY()));
    ASSERT_TRUE(h.leave());
}

// Hostile trees published from PHP past the builder's checks: each is drawn
// or refused with a log line, and either way the host keeps running: PHP's
// loop takes the next event and the tree it then publishes shows.
TEST(NativeScreen, HostileTreesAreDrawnOrRefusedNeverACrashOrAHang)
{
    NativeHarness &h = harness();
    struct Case {
        const char *name;
        bool published;
        const char *logLine;      // in what the host or the extension printed; null: none asked
        std::size_t rootChildren; // mounted below the root, when drawn
    };
    const Case cases[] = {
        {"deep", false, "[Ferrovane_Element ERROR] Flat buffer overflow", 0},
        {"many", false, "[Ferrovane_Element ERROR] Flat buffer overflow", 0},
        {"deep_fits", true, "FerroTreeRenderer: tree deeper than 256 levels", 1},
        {"nan", true, nullptr, 3},
        {"unknown", true, nullptr, 305},
        {"ids", true, nullptr, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t seen = h.events().size();
        bool recorded = false, shown = false, sentinel = false;
        std::size_t children = 0;
        uint32_t depth = 0;
        bool finiteBoxes = true;
        std::string err;
        const std::string out = test::captureStdout([&] {
            err = test::captureStderr([&] {
                h.open(std::string("/_test/native/hostile/") + c.name);
                recorded = h.waitForEvents(seen + 1, 60s);
                if (recorded && c.published && (shown = h.waitForScreen(1, 60s))) {
                    NodeView *root = h.screen()->root();
                    children = root->children().size();
                    for (NodeView *v = root; v; v = v->children().empty() ? nullptr : v->children().front()) {
                        ++depth;
                    }
                    for (uint32_t id : {1, 2, 3, 4}) {
                        finiteBoxes = finiteBoxes && h.bounds(id).has_value();
                    }
                }
                // Any event makes the route publish its small tree.
                FerroUIBridge::sendPressEvent(1, 1);
                sentinel = h.waitForScreen(424242, 60s);
            });
        });
        ASSERT_TRUE(recorded) << "PHP did not record the publish\n" << out << err;
        const nlohmann::json entry = h.events()[seen];
        EXPECT_EQ(entry["case"], c.name);
        EXPECT_EQ(entry["published"], c.published);
        if (c.logLine) {
            EXPECT_NE((out + err).find(c.logLine), std::string::npos) << out << err;
        }
        EXPECT_EQ((out + err).find("-CRITICAL **"), std::string::npos) << "nothing odd reached the toolkit\n" << err;
        if (c.published) {
            EXPECT_TRUE(shown) << "the tree did not show";
            EXPECT_EQ(children, c.rootChildren);
        }
        if (std::string_view(c.name) == "deep_fits") {
            EXPECT_EQ(depth, 256u) << "deeper nodes are not drawn";
        }
        if (std::string_view(c.name) == "nan") {
            EXPECT_TRUE(finiteBoxes) << "every node of the tree got a finite box";
        }
        EXPECT_TRUE(sentinel) << "the tree after it did not show\n" << out << err;
        ASSERT_TRUE(h.leave()) << "the route's loop did not end";
    }
}

} // namespace
} // namespace ferro
