// The style painter through the node widget under Xvfb: the drawn pixels of
// a rounded, bordered, elevated box and of a gradient box, sampled with
// tolerances.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixels.h"
#include "main_loop.h"
#include "node_tree.h"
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

} // namespace
} // namespace ferro
