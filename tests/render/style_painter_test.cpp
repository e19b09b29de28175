// The style painter through the node widget under Xvfb: the drawn pixels of
// a rounded, bordered, elevated box and of a gradient box, of glass by its
// flags, of a glow's two shadows, and of a circle's background and a line's
// border, sampled with tolerances.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixels.h"
#include "main_loop.h"
#include "node_tree.h"
#include "renderer_registration.h"
#include "theme_tokens.h"
#include "tree_renderer.h"

namespace ferro {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

using Pixel = std::array<int, 4>; // r, g, b, a

using Drawn = ferro::test::Pixels;

Drawn draw(GtkWidget *window) { return ferro::test::drawWindow(window, kWidth, kHeight); }

NodeLayout placed(float top, float left, float w, float h)
{
    NodeLayout l = test::fixedSize(w, h);
    l.positionType = 1;
    l.positionTop = top;
    l.positionLeft = left;
    return l;
}

int brightness(const Pixel &p) { return p[0] + p[1] + p[2]; }

TEST(StylePainter, BorderRadiusShadowAndGradientPixels)
{
    setenv("GSK_RENDERER", "cairo", 0);
    gtk_init();
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    FerroTreeRenderer *renderer = FerroTreeRenderer::create();
    gtk_window_set_child(GTK_WINDOW(window), renderer->widget());
    gtk_window_present(GTK_WINDOW(window));

    NodeStyle box = test::background(0xFFFF0000);
    box.borderRadius = 12;
    box.borderWidth = 4;
    box.borderColor = static_cast<int32_t>(0xFF00FF00);
    box.elevation = 8;
    NodeStyle plain = test::background(0x00000000);
    renderer->render(
        FerroUITree{1, 0,
                    test::node(1, "column", std::nullopt,
                               {test::node(2, "column", placed(40, 40, 100, 100), {}, box),
                                test::node(3, "column", placed(40, 220, 100, 100), {}, plain,
                                           GenericProps({{"gradient_stops", std::string("#FF0000, #0000FF")}}))})});
    test::spinUntil([&] {
        NodeView *r = renderer->root();
        return r && gtk_widget_get_width(nodeViewWidget(*r)) == kWidth;
    });
    test::spinFor(std::chrono::milliseconds(30));

    const Drawn d = draw(window);
    ASSERT_GE(d.width, kWidth);
    ASSERT_GE(d.height, kHeight);
    const Pixel window_bg = d.at(380, 280);

    const Pixel centre = d.at(90, 90);
    EXPECT_GT(centre[0], 240);
    EXPECT_LT(centre[1], 15);
    EXPECT_LT(centre[2], 15);

    // Border inside the shape, at the left edge's middle.
    const Pixel edge = d.at(41, 90);
    EXPECT_GT(edge[1], 200);
    EXPECT_LT(edge[0], 60);

    // The corner lies outside the radius 12: neither the fill nor the border.
    const Pixel corner = d.at(41, 41);
    EXPECT_LT(corner[0] - corner[2], 60);
    EXPECT_LT(corner[1] - corner[2], 60);

    // The elevation shadow falls below the box (offset 4, radius 8).
    const Pixel below = d.at(90, 143);
    EXPECT_LT(brightness(below), brightness(window_bg) - 15);
    // and not above it as far.
    EXPECT_GT(brightness(d.at(90, 36)), brightness(below));

    // Gradient: red at the top, blue at the bottom.
    const Pixel top = d.at(270, 42);
    const Pixel bottom = d.at(270, 137);
    EXPECT_GT(top[0], 220);
    EXPECT_LT(top[2], 40);
    EXPECT_GT(bottom[2], 220);
    EXPECT_LT(bottom[0], 40);

    gtk_window_destroy(GTK_WINDOW(window));
}

// A window of its own with a tree renderer, for the tests below.
class Screen {
public:
    Screen()
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        registerNativeRenderers();
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
    }
    ~Screen() { gtk_window_destroy(GTK_WINDOW(window_)); }

    Drawn show(NodePtr root)
    {
        renderer_->render(FerroUITree{++serial_, 0, std::move(root)});
        test::spinUntil([&] {
            NodeView *r = renderer_->root();
            return r && gtk_widget_get_width(nodeViewWidget(*r)) == kWidth;
        });
        test::spinFor(std::chrono::milliseconds(30));
        return draw(window_);
    }
    GtkWidget *window() const { return window_; }

private:
    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
    int64_t serial_ = 0;
};

constexpr uint32_t kBlue = 0xFF0000FF;

// 'over' composited onto 'under' at 'alpha', channel by channel.
Pixel mix(uint32_t over, double alpha, uint32_t under)
{
    const auto channel = [&](int shift) {
        return int(std::lround(((over >> shift) & 0xFF) * alpha + ((under >> shift) & 0xFF) * (1 - alpha)));
    };
    return {channel(16), channel(8), channel(0), 255};
}

bool near(const Pixel &p, const Pixel &q, int tolerance = 6)
{
    return std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance &&
           std::abs(p[2] - q[2]) <= tolerance;
}

TEST(StylePainter, GlassDrawsOnlyWhenEnabledAndClearIsThinner)
{
    // Each box over a blue screen: the theme's surface at 70 % for regular
    // glass, 40 % for the clear variant, nothing for the rest.
    const uint32_t surface = FerroUITheme::shared().resolve(ColorScheme::light).surface;
    const Pixel none = mix(kBlue, 1, kBlue), regular = mix(surface, 0.7, kBlue), clear = mix(surface, 0.4, kBlue);
    const struct {
        int64_t flags;
        Pixel expect;
    } rows[] = {{0, none},    {1, regular}, {2, none},   {4, none},  {8, none},  {3, regular},
                {5, regular}, {9, clear},   {13, clear}, {12, none}, {10, none}, {15, clear}};
    NodeList boxes;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        boxes.push_back(test::node(uint32_t(10 + i), "column", placed(20, float(10 + 32 * i), 28, 28), {}, std::nullopt,
                                   GenericProps({{"glass", rows[i].flags}})));
    }
    Screen screen;
    const Drawn d = screen.show(test::node(1, "column", std::nullopt, std::move(boxes), test::background(kBlue)));
    ASSERT_GE(d.width, kWidth);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Pixel p = d.at(int(10 + 32 * i + 14), 34);
        EXPECT_TRUE(near(p, rows[i].expect))
            << "glass " << rows[i].flags << ": " << test::rgb(p) << " wanted " << test::rgb(rows[i].expect);
    }
}

// The same white box on blue with the given shadows around it, each one
// around the result of the next, drawn by the window's own renderer.
Drawn drawnWithShadows(GtkWidget *window, const graphene_rect_t &box, const std::vector<GskShadow> &shadows)
{
    GtkSnapshot *s = gtk_snapshot_new();
    const GdkRGBA blue{0, 0, 1, 1}, white{1, 1, 1, 1};
    const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, kWidth, kHeight);
    gtk_snapshot_append_color(s, &blue, &all);
    for (const GskShadow &shadow : shadows) {
        gtk_snapshot_push_shadow(s, &shadow, 1);
    }
    gtk_snapshot_append_color(s, &white, &box);
    for (std::size_t i = 0; i < shadows.size(); ++i) {
        gtk_snapshot_pop(s);
    }
    GskRenderNode *node = gtk_snapshot_free_to_node(s);
    GdkTexture *t = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &all);
    Drawn d;
    d.width = gdk_texture_get_width(t);
    d.height = gdk_texture_get_height(t);
    d.bytes.resize(std::size_t(d.width) * d.height * 4);
    gdk_texture_download(t, d.bytes.data(), std::size_t(d.width) * 4);
    g_object_unref(t);
    gsk_render_node_unref(node);
    return d;
}

TEST(StylePainter, GlowIsTwoShadowsOneAroundTheOther)
{
    // Glow red, radius 16, opacity 0.8: 55 % of it at radius 16, then all
    // of it at radius 8 around the node with its first shadow.
    Screen screen;
    const Drawn d = screen.show(test::node(
        1, "column", std::nullopt,
        {test::node(
            2, "column", placed(100, 150, 60, 60), {}, test::background(0xFFFFFFFF),
            GenericProps({{"glow_color", int64_t(0xFFFF0000)}, {"glow_radius", 16.0f}, {"glow_opacity", 0.8f}}))},
        test::background(kBlue)));
    ASSERT_GE(d.width, kWidth);
    const graphene_rect_t box = GRAPHENE_RECT_INIT(150, 100, 60, 60);
    const GdkRGBA red80{1, 0, 0, 0.8f}, red44{1, 0, 0, 0.8f * 0.55f}, red100{1, 0, 0, 1};
    const Drawn two = drawnWithShadows(screen.window(), box, {{red80, 0, 0, 8}, {red44, 0, 0, 16}});
    const Drawn one = drawnWithShadows(screen.window(), box, {{red80, 0, 0, 16}});
    const Drawn outerOnly = drawnWithShadows(screen.window(), box, {{red100, 0, 0, 8}});
    // Along the middle row, out from the left edge, and into the corner.
    int worstTwo = 0, worstOne = 0, worstOuter = 0;
    for (int i = 1; i <= 30; ++i) {
        for (const auto &[x, y] : {std::pair{150 - i, 130}, std::pair{150 - i, 100 - i}, std::pair{180, 160 + i}}) {
            const auto diff = [&](const Drawn &ref) {
                const Pixel p = d.at(x, y), q = ref.at(x, y);
                return std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
            };
            worstTwo = std::max(worstTwo, diff(two));
            worstOne = std::max(worstOne, diff(one));
            worstOuter = std::max(worstOuter, diff(outerOnly));
        }
    }
    EXPECT_LE(worstTwo, 3) << "the glow is not the two shadows";
    EXPECT_GT(worstOne, 20) << "a single shadow would look the same: the test shows nothing";
    EXPECT_GT(worstOuter, 20);
    // It does reach out: red well left of the node.
    EXPECT_GT(d.at(140, 130)[0], 60);
}

TEST(StylePainter, CircleHasItsBackgroundAndLineItsBorder)
{
    Screen screen;
    NodeStyle red = test::background(0xFFFF0000);
    // The line and the border in half-transparent green over blue: where
    // the line's stroke lies under the border, both show.
    NodeStyle line;
    line.borderWidth = 4;
    line.borderColor = static_cast<int32_t>(0x8000FF00);
    const Drawn d = screen.show(
        test::node(1, "column", std::nullopt,
                   {test::node(2, "circle", placed(20, 20, 100, 60), {}, red),
                    test::node(3, "circle", placed(20, 160, 100, 60), {}, red,
                               GenericProps({{"gradient_stops", std::string("#FFFF00,#FFFF00")}})),
                    test::node(4, "line", placed(160, 40, 300, 40), {}, line)},
                   test::background(kBlue)));
    ASSERT_GE(d.width, kWidth);

    // A circle's background fills its frame behind the circle.
    EXPECT_TRUE(test::near(d.at(22, 22), 0xFFFF0000)) << test::rgb(d.at(22, 22));
    EXPECT_TRUE(test::near(d.at(70, 50), 0xFFFF0000)) << test::rgb(d.at(70, 50));
    // With a gradient, the gradient is the background and the circle of the
    // style's colour lies in front: yellow corners, a red circle of
    // diameter 60 centred.
    EXPECT_TRUE(test::near(d.at(162, 22), 0xFFFFFF00)) << test::rgb(d.at(162, 22));
    EXPECT_TRUE(test::near(d.at(176, 50), 0xFFFFFF00)) << test::rgb(d.at(176, 50)); // left of the circle
    EXPECT_TRUE(test::near(d.at(184, 50), 0xFFFF0000)) << test::rgb(d.at(184, 50));
    EXPECT_TRUE(test::near(d.at(236, 50), 0xFFFF0000)) << test::rgb(d.at(236, 50));
    EXPECT_TRUE(test::near(d.at(244, 50), 0xFFFFFF00)) << test::rgb(d.at(244, 50)); // right of it

    // The line: 100 long from the frame's top-left corner, 4 thick about
    // its top edge (2 above the frame, not clipped), and the border of
    // width 4 inside the whole 300 x 40 frame.
    const Pixel blue = mix(kBlue, 1, kBlue), once = mix(0xFF00FF00, 0.5, kBlue), twice = mix(0xFF00FF00, 0.75, kBlue);
    const struct {
        int x, y;
        Pixel expect;
        const char *what;
    } samples[] = {
        {45, 157, blue, "above the stroke"},
        {45, 158, once, "the stroke's upper half"},
        {135, 159, once, "the stroke's upper half near its end"},
        {145, 159, blue, "past the stroke's 100 points"},
        {45, 160, twice, "the stroke's lower half under the border"},
        {135, 161, twice, "the stroke's lower half under the border near its end"},
        {45, 162, once, "the border alone below the stroke"},
        {145, 160, once, "the border's top past the stroke"},
        {200, 164, blue, "inside the border"},
        {41, 180, once, "the border's left side"},
        {338, 180, once, "the border's right side, 300 points on"},
        {200, 198, once, "the border's bottom"},
        {200, 201, blue, "below the frame"},
    };
    for (const auto &s : samples) {
        const Pixel p = d.at(s.x, s.y);
        EXPECT_TRUE(near(p, s.expect, 10))
            << s.what << " (" << s.x << "," << s.y << "): " << test::rgb(p) << " wanted " << test::rgb(s.expect);
    }
}

} // namespace
} // namespace ferro
