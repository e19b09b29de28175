// The animation and content transition modifiers on real widgets under
// Xvfb, with the animations' clock stepped by the test: bounds and hit
// targets follow the animated transform, reduced motion lands at once,
// shared-value writes reach the nodes bound to them, and text changes
// cross-fade or roll in the drawn pixels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "main_loop.h"
#include "content_transition.h"
#include "node_animation.h"
#include "node_tree.h"
#include "pixels.h"
#include "shared_value_store.h"
#include "tree_renderer.h"

namespace ferro {
namespace {

using test::fixedSize;
using test::node;

constexpr int kWidth = 300;
constexpr int kHeight = 300;

struct Bounds {
    double x, y, w, h;
};

std::ostream &operator<<(std::ostream &o, const Bounds &b)
{
    return o << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

GenericProps props(std::vector<GenericProps::Entry> entries) { return GenericProps(std::move(entries)); }

// A leaf that fills itself with red for the text "1" and blue otherwise.
class SwatchContent final : public NodeContent {
public:
    explicit SwatchContent(const FerroUINode &n) : area_(gtk_drawing_area_new()), text_(n.props.getString("text"))
    {
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area_), 60);
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area_), 60);
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(area_),
            [](GtkDrawingArea *, cairo_t *cr, int, int, gpointer data) {
                const bool red = static_cast<SwatchContent *>(data)->text_ == "1";
                cairo_set_source_rgb(cr, red ? 1 : 0, 0, red ? 0 : 1);
                cairo_paint(cr);
            },
            this, nullptr);
    }
    GtkWidget *widget() override { return area_; }
    void update(const FerroUINode &n) override
    {
        text_ = n.props.getString("text");
        gtk_widget_queue_draw(area_);
    }

private:
    GtkWidget *area_;
    std::string text_;
};

class NodeAnimationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        NodeRendererRegistry::shared().registerRenderer(
            "test_swatch", [](const FerroUINode &n) { return std::make_unique<SwatchContent>(n); });
    }

    void SetUp() override
    {
        setNodeAnimationClock([this] { return now_; });
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
    }

    void TearDown() override
    {
        gtk_window_destroy(GTK_WINDOW(window_));
        setNodeAnimationClock({});
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
    }

    // A screen with one 50x50 leaf (id 2) at the top left; a column leaf
    // draws a background unless given a style, since a node without
    // handlers takes the pointer only where it draws.
    void show(GenericProps leafProps, std::optional<NodeStyle> style = std::nullopt, const char *type = "column")
    {
        const NodePtr leaf = node(2, type, fixedSize(50, 50), {},
                                  style || std::string_view(type) != "column" ? style : test::background(0xFF3060C0),
                                  std::move(leafProps));
        renderer_->render(FerroUITree{1, 0, node(1, "column", std::nullopt, {leaf})});
        test::spinUntil([&] {
            NodeView *r = renderer_->root();
            return r && gtk_widget_get_width(nodeViewWidget(*r)) == kWidth && renderer_->find(2) &&
                   gtk_widget_get_width(nodeViewWidget(*renderer_->find(2))) == 50;
        });
    }

    GtkWidget *leaf() const { return nodeViewWidget(*renderer_->find(2)); }

    Bounds bounds() const
    {
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(leaf(), nodeViewWidget(*renderer_->root()), &r)) {
            return {-1, -1, -1, -1};
        }
        return {r.origin.x, r.origin.y, r.size.width, r.size.height};
    }

    // Frames run until the leaf's bounds are as expected (or the wait ends).
    bool settlesAt(const Bounds &want, double tolerance = 0.5)
    {
        const auto near = [&] {
            const Bounds b = bounds();
            return std::abs(b.x - want.x) <= tolerance && std::abs(b.y - want.y) <= tolerance &&
                   std::abs(b.w - want.w) <= tolerance && std::abs(b.h - want.h) <= tolerance;
        };
        const bool ok = test::spinUntil(near, std::chrono::seconds(5));
        if (!ok) {
            ADD_FAILURE() << "bounds " << bounds() << " want " << want;
        }
        return ok;
    }

    // What the pointer at (x, y) of the screen lands on is the leaf or
    // inside it.
    bool hitsLeaf(double x, double y) const
    {
        GtkWidget *root = nodeViewWidget(*renderer_->root());
        for (GtkWidget *w = gtk_widget_pick(root, x, y, GTK_PICK_DEFAULT); w; w = gtk_widget_get_parent(w)) {
            if (w == leaf()) {
                return true;
            }
        }
        return false;
    }

    double now_ = 1000;
    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
};

TEST_F(NodeAnimationTest, TranslateAnimatesToItsTargetAndTheHitTargetFollows)
{
    const auto moved = [](float x) {
        return props({{"animate-duration", 1000.0f}, {"animate-easing", std::string("linear")}, {"translate-x", x}});
    };
    show(moved(0));
    ASSERT_TRUE(settlesAt({0, 0, 50, 50}));
    show(moved(100));
    now_ += 0.5;
    ASSERT_TRUE(settlesAt({50, 0, 50, 50}));
    now_ += 0.6;
    ASSERT_TRUE(settlesAt({100, 0, 50, 50}));
    EXPECT_TRUE(hitsLeaf(125, 25));
    EXPECT_FALSE(hitsLeaf(25, 25));
}

TEST_F(NodeAnimationTest, TransformsComposeAboutTheCentre)
{
    const double diagonal = 50 * std::sqrt(2.0);
    const struct {
        GenericProps props;
        Bounds want;
    } rows[] = {
        {props({{"translate-y", 30.0f}}), {0, 30, 50, 50}},
        {props({{"scale", 2.0f}}), {-25, -25, 100, 100}},
        // The offset is neither scaled nor rotated.
        {props({{"scale", 0.5f}, {"translate-x", 10.0f}}), {22.5, 12.5, 25, 25}},
        {props({{"rotate", 45.0f}, {"translate-x", 20.0f}}),
         {45 - diagonal / 2, 25 - diagonal / 2, diagonal, diagonal}},
    };
    for (const auto &r : rows) {
        show(r.props);
        EXPECT_TRUE(settlesAt(r.want)) << r.props.entries().front().first;
    }
    // Scaled up, the node takes the pointer where it is drawn.
    show(props({{"scale", 2.0f}}));
    ASSERT_TRUE(settlesAt({-25, -25, 100, 100}));
    EXPECT_TRUE(hitsLeaf(70, 70));
    EXPECT_FALSE(hitsLeaf(80, 80));
}

TEST_F(NodeAnimationTest, ReducedMotionJumpsToTheEnd)
{
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    const auto moved = [](float y) { return props({{"animate-duration", 5000.0f}, {"translate-y", y}}); };
    show(moved(0));
    show(moved(80));
    // The clock stands still: only a jump gets there.
    ASSERT_TRUE(settlesAt({0, 80, 50, 50}));
    EXPECT_TRUE(hitsLeaf(25, 105));

    // A loop stands at its far end instead of running.
    show(props({{"animate-loop", true}, {"translate-x", 40.0f}}));
    ASSERT_TRUE(settlesAt({40, 0, 50, 50}));
}

TEST_F(NodeAnimationTest, LoopStartsWhenTurnedOnAfterTheNodeShowed)
{
    show(props({{"translate-x", 20.0f}}));
    ASSERT_TRUE(settlesAt({20, 0, 50, 50}));
    show(props({{"translate-x", 20.0f},
                {"animate-loop", true},
                {"animate-duration", 1000.0f},
                {"animate-easing", std::string("linear")}}));
    ASSERT_TRUE(settlesAt({0, 0, 50, 50})); // from rest
    now_ += 0.5;
    ASSERT_TRUE(settlesAt({10, 0, 50, 50}));
    now_ += 1.0;
    ASSERT_TRUE(settlesAt({10, 0, 50, 50})); // on its way back
    // Animations switched off mid-loop: it stops at its far end.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    ASSERT_TRUE(settlesAt({20, 0, 50, 50}));
    // Back on: the loop runs again, from rest.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
    ASSERT_TRUE(settlesAt({0, 0, 50, 50}));
    now_ += 0.25;
    ASSERT_TRUE(settlesAt({5, 0, 50, 50}));
}

TEST_F(NodeAnimationTest, SharedValueWritesMoveTheNodesBoundToThem)
{
    SharedValueStore &store = SharedValueStore::shared();
    constexpr int64_t bound = 917001, other = 917002;
    store.set(bound, 0);
    const NodePtr leafNode = node(2, "column", fixedSize(50, 50), {}, std::nullopt,
                                  props({{"translate-y_sv", std::string("__sv:917001|mul:2")}}));
    const NodePtr elsewhere = node(3, "column", fixedSize(50, 50), {}, std::nullopt,
                                   props({{"translate-x_sv", std::string("__sv:917002")}}));
    const NodePtr plain = node(4, "column", fixedSize(50, 50));
    renderer_->render(FerroUITree{1, 0, node(1, "row", std::nullopt, {leafNode, elsewhere, plain})});
    ASSERT_TRUE(settlesAt({0, 0, 50, 50}));

    const uint64_t before = nodeAnimationStats().sharedValueUpdates;
    store.set(bound, 15);
    // Exactly the one node bound to the id heard the write.
    EXPECT_EQ(nodeAnimationStats().sharedValueUpdates - before, 1u);
    ASSERT_TRUE(settlesAt({0, 30, 50, 50}));
    store.set(other, 5);
    EXPECT_EQ(nodeAnimationStats().sharedValueUpdates - before, 2u);

    // Without its binding the node no longer listens.
    renderer_->render(
        FerroUITree{1, 0, node(1, "row", std::nullopt, {node(2, "column", fixedSize(50, 50)), elsewhere, plain})});
    ASSERT_TRUE(settlesAt({0, 0, 50, 50}));
    store.set(bound, 40);
    EXPECT_EQ(nodeAnimationStats().sharedValueUpdates - before, 2u);
}

TEST_F(NodeAnimationTest, OpacityAnimatesInTheDrawnPixels)
{
    NodeStyle red = test::background(0xFFFF0000);
    const auto timed = props({{"animate-duration", 1000.0f}, {"animate-easing", std::string("linear")}});
    show(timed, red);
    test::spinFor(std::chrono::milliseconds(50));
    const std::array<int, 4> solid = test::drawWindow(window_, kWidth, kHeight).at(25, 25);
    EXPECT_GT(solid[0], 240);
    EXPECT_LT(solid[1], 15);
    red.opacity = 0;
    show(timed, red);
    now_ += 0.5;
    test::spinFor(std::chrono::milliseconds(50));
    const test::Pixels half = test::drawWindow(window_, kWidth, kHeight);
    const std::array<int, 4> mid = half.at(25, 25);
    const std::array<int, 4> backdrop = half.at(200, 200);
    // Half of red over the window: green half way between the two.
    EXPECT_NEAR(mid[1], backdrop[1] / 2.0, 20) << mid[0] << "," << mid[1] << "," << mid[2];
    EXPECT_GT(mid[0], mid[1] + 60);
    now_ += 0.6;
    test::spinFor(std::chrono::milliseconds(50));
    const test::Pixels gone = test::drawWindow(window_, kWidth, kHeight);
    EXPECT_EQ(gone.at(25, 25), gone.at(200, 200));
}

TEST_F(NodeAnimationTest, TextChangesCrossFadeOrRoll)
{
    const auto swatch = [](const char *kind, const char *text) {
        return props({{"content_transition", std::string(kind)},
                      {"text", std::string(text)},
                      {"animate-duration", 1000.0f},
                      {"animate-easing", std::string("linear")}});
    };
    const auto redness = [](const std::array<int, 4> &p) { return p[0] - p[2]; };
    for (const char *kind : {"fade", "numeric"}) {
        SCOPED_TRACE(kind);
        show(swatch(kind, "1"), std::nullopt, "test_swatch");
        now_ += 2; // past any transition this started
        test::spinFor(std::chrono::milliseconds(50));
        EXPECT_GT(redness(test::drawWindow(window_, kWidth, kHeight).at(25, 25)), 200);

        show(swatch(kind, "2"), std::nullopt, "test_swatch");
        now_ += 0.5;
        test::spinFor(std::chrono::milliseconds(50));
        const test::Pixels mid = test::drawWindow(window_, kWidth, kHeight);
        const int top = redness(mid.at(25, 10)), bottom = redness(mid.at(25, 40));
        if (std::string(kind) == "fade") {
            // Both halves the same mix of red and blue.
            EXPECT_NEAR(top, 0, 40);
            EXPECT_NEAR(bottom, 0, 40);
        } else {
            // Counting up: the old red leaves upwards, the new blue comes
            // from below.
            EXPECT_GT(top, 60);
            EXPECT_LT(bottom, -60);
        }
        now_ += 0.6;
        test::spinFor(std::chrono::milliseconds(50));
        EXPECT_LT(redness(test::drawWindow(window_, kWidth, kHeight).at(25, 25)), -200);
        // A republish with the same text starts nothing.
        show(swatch(kind, "2"), std::nullopt, "test_swatch");
        test::spinFor(std::chrono::milliseconds(50));
        EXPECT_LT(contentTransitionProgress(*renderer_->find(2)), 0);
    }
}

} // namespace
} // namespace ferro
