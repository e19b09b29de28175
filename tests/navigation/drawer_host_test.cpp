// The drawer host on real widgets under Xvfb, with GTK's animations off so
// that every change lands at once: reveal mode slides the screen aside and
// covers it with a tap catcher, modal mode slides the panel over a scrim,
// and a root without a drawer closes one left open.
#include <gtest/gtest.h>

#include "drawer_host.h"
#include "main_loop.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;

NodePtr node(uint32_t id, std::string type, std::vector<GenericProps::Entry> props = {}, NodeList children = {})
{
    return FerroUINode::make(id, std::move(type), std::nullopt, std::nullopt, GenericProps(std::move(props)), 0, 0,
                             std::move(children));
}

struct Window {
    GtkWidget *window = nullptr;
    GtkWidget *content = nullptr;
    GtkWidget *host = nullptr;

    explicit Window(const NodePtr &root)
    {
        gtk_init();
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 600);
        content = gtk_label_new("screen");
        host = wrapInDrawerHost(root, content);
        gtk_window_set_child(GTK_WINDOW(window), host);
        gtk_window_present(GTK_WINDOW(window));
        test::spinUntil([&] { return gtk_widget_get_width(host) == 400; }, 5000ms);
    }
    ~Window()
    {
        gtk_window_destroy(GTK_WINDOW(window));
        test::drainMainContext();
        DrawerHostState::shared().close();
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
    }
    double x(GtkWidget *w)
    {
        graphene_rect_t b;
        return gtk_widget_compute_bounds(w, host, &b) ? b.origin.x : -1;
    }
    void settle() { test::spinFor(50ms); }
};

TEST(DrawerHost, RevealSlidesTheScreenAsideUnderATapCatcher)
{
    auto root = node(1, "column", {},
                     {node(2, "ferro_drawer", {{"mode", std::string("reveal")}, {"width", int64_t(0)}})});
    Window w(root);
    DrawerHostProbe p = drawerHostProbe(w.host);
    ASSERT_TRUE(p.reveal);
    EXPECT_EQ(p.width, 340) << "0.85 of a portrait window";
    EXPECT_FALSE(gtk_widget_get_visible(p.tapCatcher));
    EXPECT_EQ(w.x(w.content), 0);

    DrawerHostState::shared().open();
    w.settle();
    p = drawerHostProbe(w.host);
    EXPECT_EQ(w.x(w.content), 340);
    EXPECT_EQ(w.x(p.panel), 0) << "the panel stays in place";
    EXPECT_TRUE(gtk_widget_get_visible(p.tapCatcher));
    EXPECT_EQ(w.x(p.tapCatcher), 340);
    EXPECT_FALSE(gtk_widget_get_visible(p.menuButton));
    EXPECT_FALSE(gtk_widget_get_visible(p.startZone));
}

TEST(DrawerHost, ModalSlidesThePanelInOverAScrimAndARootWithoutADrawerClosesIt)
{
    auto root = node(1, "column", {}, {node(2, "ferro_drawer", {{"width", int64_t(280)}}, {node(3, "text")})});
    Window w(root);
    DrawerHostProbe p = drawerHostProbe(w.host);
    ASSERT_FALSE(p.reveal);
    EXPECT_EQ(w.x(p.panel), -280) << "closed, just outside the leading side";
    EXPECT_FALSE(gtk_widget_get_visible(p.scrim));

    DrawerHostState::shared().open();
    w.settle();
    EXPECT_EQ(w.x(p.panel), 0);
    EXPECT_TRUE(gtk_widget_get_visible(p.scrim));
    EXPECT_NEAR(gtk_widget_get_opacity(p.scrim), 0.45, 1.0 / 255); // GTK keeps opacity in 8 bits
    EXPECT_EQ(w.x(w.content), 0) << "modal mode leaves the screen in place";

    // The next root has no drawer: the open drawer closes, the same host stays.
    EXPECT_EQ(wrapInDrawerHost(node(1, "column"), w.content), w.host);
    w.settle();
    EXPECT_FALSE(DrawerHostState::shared().isOpen.get());
    EXPECT_EQ(drawerHostProbe(w.host).panel, nullptr);
}

} // namespace
} // namespace ferro
