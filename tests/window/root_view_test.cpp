// The root view's platform-screen layer under Xvfb: screens by screen key,
// in place for the same key, swapped with the element layer's transition
// for a new one; the desktop's colour scheme picks the styles' dark
// variants.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "content_view.h"
#include "main_loop.h"
#include "pixels.h"
#include "root_view.h"
#include "tree_renderer.h"
#include "ui_bridge.h"

namespace ferro {
namespace {

FerroUITree tree(uint32_t rootId, uint32_t childId)
{
    NodeLayout l;
    l.height = 100;
    l.heightMode = FRVN_SIZE_FIXED;
    NodeList children{FerroUINode::make(childId, "column", l, std::nullopt, {}, 0, 0, {})};
    return FerroUITree{1, 0, FerroUINode::make(rootId, "column", std::nullopt, std::nullopt, {}, 0, 0, children)};
}

class RootViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Desktop settings in memory: a test turns the desktop dark without
        // touching this machine's settings.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
    }
    void SetUp() override
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 400, 600);
        layer_ = RootScreens::create();
        gtk_window_set_child(GTK_WINDOW(window_), layer_);
        gtk_window_present(GTK_WINDOW(window_));
        test::spinUntil([&] { return gtk_widget_get_width(layer_) == 400; });
    }
    void TearDown() override { gtk_window_destroy(GTK_WINDOW(window_)); }

    double xOf(FerroTreeRenderer *r)
    {
        const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
        graphene_point_t p;
        return gtk_widget_compute_point(r->widget(), layer_, &origin, &p) ? p.x : -1;
    }

    GtkWidget *window_ = nullptr;
    GtkWidget *layer_ = nullptr;
};

TEST_F(RootViewTest, SameKeyUpdatesInPlaceNewKeySwapsWithTheTransition)
{
    RootScreens::show(layer_, tree(1, 2), 0, std::nullopt);
    FerroTreeRenderer *first = RootScreens::current(layer_);
    ASSERT_NE(first, nullptr);

    // Same key: the same screen, the unchanged child's widget kept.
    FerroUITree next = tree(1, 3);
    RootScreens::show(layer_, next, 0, std::nullopt);
    EXPECT_EQ(RootScreens::current(layer_), first);
    EXPECT_EQ(RootScreens::screenCount(layer_), 1);
    EXPECT_EQ(first->find(2), nullptr);
    EXPECT_NE(first->find(3), nullptr);

    // A new key slides the new screen in from the trailing edge over the
    // old one, which goes when the swap ends.
    RootScreens::show(layer_, tree(1, 4), 1, std::string("slide_from_right"));
    FerroTreeRenderer *second = RootScreens::current(layer_);
    EXPECT_NE(second, first);
    EXPECT_EQ(RootScreens::screenCount(layer_), 2);
    double seenX = 0;
    test::spinUntil(
        [&] {
            seenX = std::max(seenX, xOf(second));
            return seenX > 10;
        },
        std::chrono::milliseconds(2000));
    EXPECT_GT(seenX, 10);
    ASSERT_TRUE(test::spinUntil([&] { return RootScreens::screenCount(layer_) == 1; }, std::chrono::seconds(3)));
    EXPECT_EQ(RootScreens::current(layer_), second);
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(xOf(second), 0);

    // "none" swaps at once; no tree empties the layer.
    RootScreens::show(layer_, tree(1, 5), 2, std::string("none"));
    EXPECT_EQ(RootScreens::screenCount(layer_), 1);
    EXPECT_NE(RootScreens::current(layer_), second);
    RootScreens::show(layer_, std::nullopt, 2, std::nullopt);
    EXPECT_EQ(RootScreens::screenCount(layer_), 0);
}

// The app's root view: the UI bridge's tree shows in its platform-screen
// layer, and a new screen key swaps screens.
TEST_F(RootViewTest, TheRootViewShowsTheBridgesTree)
{
    // The tree is there before the view, so the web layer never shows.
    FerroUIBridge &bridge = FerroUIBridge::shared();
    bridge.setIsActive(true);
    bridge.setCurrentTree(tree(1, 2));
    GtkWidget *content = ContentView::create();
    gtk_window_set_child(GTK_WINDOW(window_), content);
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_STREQ(ContentView::visibleLayer(content), "screens");

    GtkWidget *layer = nullptr;
    std::vector<GtkWidget *> pending{content};
    while (!pending.empty() && !layer) {
        GtkWidget *w = pending.back();
        pending.pop_back();
        if (g_strcmp0(gtk_widget_get_name(w), "platform-screens") == 0) {
            layer = w;
        }
        for (GtkWidget *c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
            pending.push_back(c);
        }
    }
    ASSERT_NE(layer, nullptr);
    FerroTreeRenderer *first = RootScreens::current(layer);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->find(2), nullptr);

    bridge.screenKey.set(bridge.screenKey.get() + 1);
    bridge.setCurrentTree(tree(1, 3));
    EXPECT_NE(RootScreens::current(layer), first);
    EXPECT_NE(RootScreens::current(layer)->find(3), nullptr);
}

// A screen filling the layer with red, or blue in the dark.
FerroUITree schemeTree()
{
    NodeStyle style;
    style.bgColor = static_cast<int32_t>(0xFFFF0000);
    GenericProps props({{"dark_bg_color", int64_t(0xFF0000FF)}});
    return FerroUITree{1, 0, FerroUINode::make(1, "column", std::nullopt, style, props, 0, 0, {})};
}

TEST_F(RootViewTest, TheDesktopsColourSchemePicksTheDarkVariants)
{
    GSettings *desktop = g_settings_new("org.gnome.desktop.interface");
    // The window's centre shows r, 0, b (nothing drawn yet shows nothing).
    auto shows = [&](int r, int b) {
        return test::spinUntil(
            [&] {
                const test::Pixels d = test::drawWindow(window_, 400, 600);
                if (d.width < 400 || d.height < 600) {
                    return false;
                }
                const auto p = d.at(200, 300);
                return std::abs(p[0] - r) < 10 && p[1] < 10 && std::abs(p[2] - b) < 10;
            },
            std::chrono::seconds(5));
    };

    g_settings_set_string(desktop, "color-scheme", "prefer-light");
    RootScreens::show(layer_, schemeTree(), 0, std::nullopt);
    EXPECT_TRUE(shows(255, 0)) << "light: the background";

    // The desktop turns dark: the screen on show draws again.
    g_settings_set_string(desktop, "color-scheme", "prefer-dark");
    EXPECT_TRUE(shows(0, 255)) << "dark: the dark background";
    EXPECT_EQ(RootScreens::current(layer_)->context().scheme, ColorScheme::dark);

    // A screen that comes in later starts dark, and turns light with the desktop.
    FerroTreeRenderer *first = RootScreens::current(layer_);
    RootScreens::show(layer_, schemeTree(), 1, std::string("none"));
    ASSERT_NE(RootScreens::current(layer_), first);
    EXPECT_EQ(RootScreens::current(layer_)->context().scheme, ColorScheme::dark);
    EXPECT_TRUE(shows(0, 255));
    g_settings_set_string(desktop, "color-scheme", "prefer-light");
    EXPECT_TRUE(shows(255, 0)) << "light again";
    g_object_unref(desktop);
}

} // namespace
} // namespace ferro
