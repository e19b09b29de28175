// The node widget and tree renderer on real GTK widgets under Xvfb: bounds
// by node id, mount and update by identity, hostile trees.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pixels.h"
#include "capture_output.h"
#include "main_loop.h"
#include "node_modifiers.h"
#include "node_tree.h"
#include "tree_renderer.h"

namespace ferro {
namespace {

using test::fixedSize;
using test::node;

constexpr int kWidth = 400;
constexpr int kHeight = 800;

struct Bounds {
    int x, y, w, h;
    bool operator==(const Bounds &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Bounds &b)
{
    return o << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

class NodeWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Pixels are checked as the cairo renderer draws them (it runs
        // under Xvfb without GL); a renderer set from outside is kept.
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
    }

    void SetUp() override
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
    }

    void TearDown() override { gtk_window_destroy(GTK_WINDOW(window_)); }

    MountStats show(const NodePtr &root)
    {
        MountStats stats = renderer_->render(FerroUITree{1, 0, root});
        settle();
        return stats;
    }

    // Until a frame was painted after the change (its layout phase ran
    // first, so every allocation is done) and the root has the window's
    // size. A fixed wait would not do on a loaded machine.
    void settle()
    {
        GdkFrameClock *clock = gtk_widget_get_frame_clock(window_);
        int painted = 0;
        const gulong handler = g_signal_connect(
            clock, "after-paint", G_CALLBACK(+[](GdkFrameClock *, gpointer p) { ++*static_cast<int *>(p); }), &painted);
        gtk_widget_queue_draw(window_);
        test::spinUntil([&] {
            NodeView *r = renderer_->root();
            if (painted == 0) {
                return false;
            }
            if (!r) {
                return true;
            }
            GtkWidget *w = nodeViewWidget(*r);
            return gtk_widget_get_width(w) == kWidth && gtk_widget_get_height(w) == kHeight;
        });
        g_signal_handler_disconnect(clock, handler);
    }

    GtkWidget *widgetOf(uint32_t id)
    {
        NodeView *v = renderer_->find(id);
        return v ? nodeViewWidget(*v) : nullptr;
    }

    Bounds bounds(uint32_t id)
    {
        GtkWidget *w = widgetOf(id);
        graphene_rect_t r;
        if (!w || !gtk_widget_compute_bounds(w, nodeViewWidget(*renderer_->root()), &r)) {
            return {-1, -1, -1, -1};
        }
        return {int(std::lround(r.origin.x)), int(std::lround(r.origin.y)), int(std::lround(r.size.width)),
                int(std::lround(r.size.height))};
    }

    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
};

NodeLayout percentHeight(float p)
{
    NodeLayout l;
    l.height = p;
    l.heightMode = FRVN_SIZE_PERCENT;
    return l;
}

NodeLayout fillHeight()
{
    NodeLayout l;
    l.heightMode = FRVN_SIZE_FILL;
    return l;
}

NodeLayout absolute(float top, float left, float w, float h)
{
    NodeLayout l = fixedSize(w, h);
    l.positionType = 1;
    l.positionTop = top;
    l.positionLeft = left;
    return l;
}

NodeLayout justified(int justify)
{
    NodeLayout l;
    l.justifyContent = justify;
    return l;
}

// A column of a fixed, a row, a percent and a fill child, and an absolute
// badge; the leaf 32 is the one later trees change.
NodePtr screen(float leafWidth = 50, const char *leafType = "column")
{
    NodeLayout rowLayout = fixedSize(0, 50);
    rowLayout.justifyContent = 1;
    return node(1, "column", std::nullopt,
                {node(2, "column", fixedSize(0, 100), {}, test::background(0xFFFF0000)),
                 node(3, "row", rowLayout,
                      {node(31, leafType, fixedSize(50, 50)), node(32, "column", fixedSize(leafWidth, 50))}),
                 node(4, "column", percentHeight(10)), node(5, "column", fillHeight()),
                 node(6, "badge", absolute(10, 20, 30, 30))});
}

TEST_F(NodeWidgetTest, BoundsByNodeIdFollowTheLayout)
{
    show(screen());
    const std::map<uint32_t, Bounds> expected{
        {1, {0, 0, 400, 800}},    {2, {0, 0, 400, 100}},  {3, {0, 100, 400, 50}},  {31, {150, 100, 50, 50}},
        {32, {200, 100, 50, 50}}, {4, {0, 150, 400, 80}}, {5, {0, 230, 400, 570}}, {6, {20, 10, 30, 30}},
    };
    for (const auto &[id, b] : expected) {
        EXPECT_EQ(bounds(id), b) << "node " << id;
    }
}

TEST_F(NodeWidgetTest, JustifyPlacesARowOnWholePixelEdges)
{
    // Three 50-wide children in a 400-wide row; edges are rounded, so
    // 41.67 starts at 42 and 62.5 at 63.
    const std::map<int, std::array<int, 3>> table{
        {0, {0, 50, 100}},  {1, {125, 175, 225}}, {2, {250, 300, 350}},
        {3, {0, 175, 350}}, {4, {42, 175, 308}},  {5, {63, 175, 288}},
    };
    for (const auto &[justify, xs] : table) {
        show(node(100 + justify, "row", justified(justify),
                  {node(11, "column", fixedSize(50, 50)), node(12, "column", fixedSize(50, 50)),
                   node(13, "column", fixedSize(50, 50))}));
        for (int i = 0; i < 3; ++i) {
            const Bounds b = bounds(11 + i);
            EXPECT_EQ(b.x, xs[i]) << "justify " << justify << " child " << i;
            EXPECT_EQ(b.w, 50) << "justify " << justify << " child " << i;
        }
    }
}

TEST_F(NodeWidgetTest, EnvironmentFollowsTheWindowAndInjectedInsets)
{
    EXPECT_EQ(renderer_->context().env.availableWidth, 390);
    EXPECT_EQ(renderer_->context().env.availableHeight, 844);
    show(screen());
    EXPECT_EQ(renderer_->context().env.availableWidth, kWidth);
    EXPECT_EQ(renderer_->context().env.availableHeight, kHeight);

    // Safe-area padding of the root pushes the column down by the inset.
    NodeLayout safe;
    safe.safeArea = 1;
    show(node(1, "column", safe, {node(2, "column", fixedSize(0, 100))}));
    renderer_->setSafeAreaInsets(40, 20);
    settle();
    EXPECT_EQ(bounds(2), (Bounds{0, 40, 400, 100}));
}

TEST_F(NodeWidgetTest, ChangingOneLeafKeepsEveryOtherWidget)
{
    const NodePtr first = screen();
    show(first);
    std::map<uint32_t, GtkWidget *> before;
    for (uint32_t id : {1u, 2u, 3u, 31u, 32u, 4u, 5u, 6u}) {
        before[id] = widgetOf(id);
    }
    // The diff's output: the changed leaf and new ancestors, every other
    // node object kept.
    const NodePtr row = first->children()[1];
    const NodePtr newRow = row->copy(NodeList{row->children()[0], node(32, "column", fixedSize(80, 50))});
    NodeList top = first->children();
    top[1] = newRow;
    const MountStats stats = show(first->copy(top));

    EXPECT_EQ(stats.updated, 3u); // root, row, leaf: the leaf's depth
    EXPECT_EQ(stats.created, 0u);
    for (const auto &[id, w] : before) {
        EXPECT_EQ(widgetOf(id), w) << "node " << id;
    }
    EXPECT_EQ(bounds(32), (Bounds{185, 100, 80, 50}));
    EXPECT_EQ(bounds(31), (Bounds{135, 100, 50, 50}));
}

TEST_F(NodeWidgetTest, TypeChangeRecreatesAndReorderKeepsWidgets)
{
    show(screen());
    GtkWidget *leaf = widgetOf(31);
    GtkWidget *fixed = widgetOf(2);
    GtkWidget *percent = widgetOf(4);

    MountStats stats = show(screen(50, "stack"));
    EXPECT_EQ(stats.recreated, 1u);
    EXPECT_NE(widgetOf(31), leaf);
    EXPECT_EQ(renderer_->find(31)->node()->type, "stack");
    EXPECT_EQ(widgetOf(2), fixed);

    // Swap the fixed and the percent child: both widgets stay, and move.
    const NodePtr base = screen(50, "stack");
    NodeList top = base->children();
    std::swap(top[0], top[2]);
    stats = show(base->copy(top));
    EXPECT_EQ(stats.created, 0u);
    EXPECT_EQ(widgetOf(2), fixed);
    EXPECT_EQ(widgetOf(4), percent);
    EXPECT_EQ(bounds(4), (Bounds{0, 0, 400, 80}));
    EXPECT_EQ(bounds(2).y, 130);
    EXPECT_EQ(gtk_widget_get_first_child(nodeViewWidget(*renderer_->root())), percent);
}

TEST_F(NodeWidgetTest, DuplicateSiblingIdsMatchByPosition)
{
    show(node(
        1, "column", std::nullopt,
        {node(7, "column", fixedSize(0, 10)), node(7, "row", fixedSize(0, 20)), node(0, "column", fixedSize(0, 30))}));
    NodeView *root = renderer_->root();
    ASSERT_EQ(root->children().size(), 3u);
    GtkWidget *a = nodeViewWidget(*root->children()[0]);
    GtkWidget *b = nodeViewWidget(*root->children()[1]);
    // The same duplicates with new heights: the first 7 stays the column,
    // the second the row.
    const MountStats stats = show(node(
        1, "column", std::nullopt,
        {node(7, "column", fixedSize(0, 15)), node(7, "row", fixedSize(0, 25)), node(0, "column", fixedSize(0, 30))}));
    EXPECT_EQ(stats.recreated, 0u);
    EXPECT_EQ(nodeViewWidget(*root->children()[0]), a);
    EXPECT_EQ(nodeViewWidget(*root->children()[1]), b);
    EXPECT_EQ(gtk_widget_get_height(b), 25);
}

// A text-like leaf: a GtkLabel showing the node's "text".
class LabelContent final : public NodeContent {
public:
    explicit LabelContent(const FerroUINode &n) : label_(gtk_label_new(n.props.getString("text").c_str()))
    {
        gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
    }
    GtkWidget *widget() override { return label_; }
    void update(const FerroUINode &n) override
    {
        gtk_label_set_text(GTK_LABEL(label_), n.props.getString("text").c_str());
    }

private:
    GtkWidget *label_;
};

GenericProps text(const std::string &t) { return GenericProps({{"text", PropValue(t)}}); }

TEST_F(NodeWidgetTest, LeafWidgetsAreMeasuredByGtkAndNeverAllocatedBelowTheirMinimum)
{
    NodeRendererRegistry::shared().registerRenderer(
        "label_leaf", [](const FerroUINode &n) { return std::make_unique<LabelContent>(n); });
    show(node(1, "column", std::nullopt,
              {node(2, "label_leaf", std::nullopt, {}, std::nullopt, text("Hello")),
               node(3, "label_leaf", fixedSize(4, 0), {}, std::nullopt, text("Supercalifragilistic"))}));
    GtkWidget *hello = renderer_->find(2)->contentWidget();
    ASSERT_NE(hello, nullptr);
    int minH = 0, natH = 0, natW = 0;
    gtk_widget_measure(hello, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natW, nullptr, nullptr);
    gtk_widget_measure(hello, GTK_ORIENTATION_VERTICAL, natW, &minH, &natH, nullptr, nullptr);
    // Stretched across the column, as tall as its text.
    EXPECT_EQ(bounds(2), (Bounds{0, 0, 400, natH}));

    // A 4-wide box around a word: the label keeps its minimum width and
    // draws past the box, which clips nothing without a corner radius.
    NodeView *narrow = renderer_->find(3);
    int minW = 0;
    gtk_widget_measure(narrow->contentWidget(), GTK_ORIENTATION_HORIZONTAL, -1, &minW, nullptr, nullptr, nullptr);
    EXPECT_GT(minW, 4);
    EXPECT_EQ(bounds(3).w, 4);
    EXPECT_GE(gtk_widget_get_width(narrow->contentWidget()), minW);
    EXPECT_EQ(gtk_widget_get_overflow(nodeViewWidget(*narrow)), GTK_OVERFLOW_VISIBLE);

    // New text in place: the same label widget, the new text.
    GtkWidget *before = narrow->contentWidget();
    const MountStats stats = show(
        node(1, "column", std::nullopt,
             {renderer_->find(2)->node(), node(3, "label_leaf", fixedSize(4, 0), {}, std::nullopt, text("Hi"))}));
    EXPECT_EQ(stats.updated, 2u);
    EXPECT_EQ(renderer_->find(3)->contentWidget(), before);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(before)), "Hi");
}

// The window drawn by its own GSK renderer, as B, G, R, A bytes.
using Drawn = ferro::test::Pixels;

Drawn draw(GtkWidget *window) { return ferro::test::drawWindow(window, kWidth, kHeight); }

TEST_F(NodeWidgetTest, BackgroundFillsTheFrameInsideRoundedCorners)
{
    NodeStyle red = test::background(0xFFFF0000);
    red.borderRadius = 12;
    NodeStyle half = test::background(0xFF0000FF);
    half.opacity = 0.5;
    show(node(1, "column", std::nullopt,
              {node(2, "column", fixedSize(100, 100), {}, red), node(3, "column", fixedSize(100, 100), {}, half)}));
    const Drawn d = draw(window_);
    ASSERT_GE(d.width, 100);
    std::printf("GSK renderer: %s\n", G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(window_))));
    const std::array<int, 4> centre = d.at(50, 50);
    EXPECT_GT(centre[0], 240);
    EXPECT_LT(centre[1], 15);
    // The corner is outside the radius: not red.
    EXPECT_LT(d.at(1, 1)[0] - d.at(1, 1)[1], 100);
    // Opacity 0.5 of blue over the window: blue mixed half with the window.
    const std::array<int, 4> faded = d.at(50, 150);
    EXPECT_GT(faded[2], faded[0] + 40);
    EXPECT_GT(faded[0], 80);
    EXPECT_LT(faded[0], 180);
}

// The style wraps the layout modifier: the background lies under the
// padding too, and the content stays inside it.
TEST_F(NodeWidgetTest, BackgroundCoversThePaddingAroundTheFrame)
{
    NodeLayout padded = fixedSize(100, 60);
    padded.paddingTop = padded.paddingBottom = 20;
    padded.paddingLeft = padded.paddingRight = 30;
    show(node(1, "column", std::nullopt,
              {node(2, "column", padded, {node(3, "column", fixedSize(20, 20), {}, test::background(0xFFFF0000))},
                    test::background(0xFF00A000))}));
    const Drawn d = draw(window_);
    ASSERT_GE(d.width, 200);
    auto green = [&](int x, int y) {
        const std::array<int, 4> p = d.at(x, y);
        return p[1] > 140 && p[0] < 40 && p[2] < 40;
    };
    const struct {
        int x, y;
        bool green;
    } spots[] = {
        {5, 5, true},     // the padding's top-left corner
        {155, 95, true},  // its bottom-right corner
        {80, 70, true},   // the frame, beside the content
        {165, 50, false}, // right of the padding
        {80, 105, false}, // below it
    };
    for (const auto &s : spots) {
        EXPECT_EQ(green(s.x, s.y), s.green) << s.x << "," << s.y;
    }
    // The content sits inside the padding, at the frame's corner.
    const std::array<int, 4> content = d.at(40, 30);
    EXPECT_GT(content[0], 200);
    EXPECT_LT(content[1], 40);
}

// Leading and trailing padding follow the widgets' direction.
TEST_F(NodeWidgetTest, LeadingPaddingFollowsTheLayoutDirection)
{
    NodeLayout sided = fixedSize(100, 50);
    sided.paddingLeft = 30;
    sided.paddingRight = 10;
    auto tree = [&] {
        return node(1, "column", std::nullopt, {node(2, "column", sided, {node(3, "column", fixedSize(20, 20))})});
    };
    show(tree());
    EXPECT_EQ(bounds(3).x, 30);
    gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    renderer_->render(FerroUITree{1, 0, nullptr});
    show(tree());
    EXPECT_EQ(bounds(3).x, 10) << "right to left: the leading padding is on the right";
    EXPECT_EQ(bounds(2).w, 140);
    gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
}

TEST_F(NodeWidgetTest, ModifierSlotsRunInChainOrderAndMoveTheNode)
{
    std::vector<std::string> calls;
    auto hooks = [&](const char *name, float dx) {
        NodeModifierHooks h;
        h.mounted = [&calls, name](NodeView &v) {
            calls.push_back(std::string(name) + " mounted " + std::to_string(v.id()));
        };
        h.updated = [&calls, name](NodeView &v) {
            calls.push_back(std::string(name) + " updated " + std::to_string(v.id()));
        };
        h.transform = [dx](NodeView &v, GskTransform *t, int, int) {
            const graphene_point_t by = GRAPHENE_POINT_INIT(dx, 0);
            return v.id() == 2 ? gsk_transform_translate(t, &by) : t;
        };
        return h;
    };
    setNodeModifier(ModifierSlot::PressFeedback, hooks("press", 3));
    setNodeModifier(ModifierSlot::Animation, hooks("animation", 10));
    const NodePtr leaf = node(2, "column", fixedSize(50, 50));
    show(node(1, "column", std::nullopt, {leaf}));
    show(node(1, "column", fixedSize(0, 0), {leaf}));
    setNodeModifier(ModifierSlot::PressFeedback, {});
    setNodeModifier(ModifierSlot::Animation, {});

    const std::vector<std::string> expected{"animation mounted 2", "press mounted 2",     "animation mounted 1",
                                            "press mounted 1",     "animation updated 1", "press updated 1"};
    EXPECT_EQ(calls, expected);
    // Both translations compose into the allocation: 10 + 3.
    EXPECT_EQ(bounds(2), (Bounds{13, 0, 50, 50}));
}

NodePtr chain(int depth)
{
    NodePtr n = node(uint32_t(depth), "column");
    for (int i = depth - 1; i >= 1; --i) {
        n = node(uint32_t(i), i % 2 ? "row" : "mystery_type", std::nullopt, {n});
    }
    return n;
}

TEST_F(NodeWidgetTest, HostileTreesAreDrawnOrCutWithALogLine)
{
    // 4,000 levels: drawn to the depth limit, one log line.
    std::string out = test::captureStdout([&] { show(chain(4000)); });
    EXPECT_NE(out.find("FerroTreeRenderer: tree deeper than 256 levels; deeper nodes are not drawn"), std::string::npos)
        << out;
    EXPECT_NE(renderer_->find(256), nullptr);
    EXPECT_EQ(renderer_->find(257), nullptr);

    // 100,000 nodes: the first 20,000 drawn, one log line.
    NodeList rows;
    for (uint32_t r = 0; r < 1000; ++r) {
        NodeList leaves;
        for (uint32_t c = 0; c < 99; ++c) {
            leaves.push_back(node(100000 + r * 100 + c, "column", fixedSize(2, 2)));
        }
        rows.push_back(node(r + 2, "row", std::nullopt, std::move(leaves)));
    }
    out = test::captureStdout([&] { show(node(1, "column", std::nullopt, std::move(rows))); });
    EXPECT_NE(out.find("FerroTreeRenderer: tree has more than 20000 nodes; the rest are not drawn"), std::string::npos)
        << out;
    EXPECT_LE(renderer_->context().mountedNodes, 20000u);

    // Non-finite numbers everywhere: finite, non-negative allocations.
    const float nan = std::nanf("");
    const float inf = INFINITY;
    NodeLayout bad = fixedSize(nan, inf);
    bad.marginLeft = -inf;
    bad.paddingTop = nan;
    bad.flexGrow = nan;
    bad.gap = inf;
    NodeLayout badAbs = absolute(nan, inf, nan, nan);
    NodeStyle badStyle = test::background(0xFF00FF00);
    badStyle.opacity = nan;
    badStyle.borderRadius = inf;
    out = test::captureStderr([&] {
        show(node(1, "column", bad,
                  {node(2, "unknown_widget", bad, {node(3, "row", bad)}, badStyle), node(4, "column", badAbs),
                   node(5, "column", fixedSize(0, 20))}));
        // A frame drawn of it.
        GdkPaintable *p = gtk_widget_paintable_new(window_);
        GtkSnapshot *s = gtk_snapshot_new();
        gdk_paintable_snapshot(p, s, kWidth, kHeight);
        gsk_render_node_unref(gtk_snapshot_free_to_node(s));
        g_object_unref(p);
    });
    EXPECT_EQ(out.find("CRITICAL"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u}) {
        GtkWidget *w = widgetOf(id);
        ASSERT_NE(w, nullptr);
        EXPECT_GE(gtk_widget_get_width(w), 0);
        EXPECT_GE(gtk_widget_get_height(w), 0);
    }
}

} // namespace
} // namespace ferro
