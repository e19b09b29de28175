// The fixture of tests that draw element trees on real widgets under Xvfb:
// a window holding the tree renderer's widget, with every renderer and
// root host registered; trees rendered into it and settled, node widgets
// found by node id, their bounds, the window drawn to pixels, and XTest
// input (xdotool) aimed at a widget on whatever surface it is drawn on (the
// window's, or a popover's own). A suite derives its fixture from it and
// opens the window in its SetUp. Main thread. Link tests/render/x_pointer.cpp.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "main_loop.h"
#include "node_tree.h"
#include "pixels.h"
#include "renderer_registration.h"
#include "tree_renderer.h"
#include "x_pointer.h"

namespace ferro::test {

class TreeWindowTest : public ::testing::Test {
protected:
    // Once per suite: the cairo renderer (so drawings are the same on every
    // machine), GTK, and every renderer registered; 'xdotool' for suites
    // that send input through XTest.
    static void initDisplay(bool xdotool = false)
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        registerNativeRenderers();
        if (xdotool) {
            ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0)
                << "xdotool is needed (scripts/apt-packages.txt)";
        }
    }
    static void SetUpTestSuite() { initDisplay(); }

    // A window of 'width' x 'height' around the tree renderer's widget (in
    // an overlay when 'overlay', as the app's window has one: a modal's
    // cover goes there), shown and mapped.
    void openWindow(int width, int height, bool overlay = false)
    {
        width_ = width;
        height_ = height;
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
        renderer_ = FerroTreeRenderer::create();
        if (overlay) {
            GtkWidget *o = gtk_overlay_new();
            gtk_overlay_set_child(GTK_OVERLAY(o), renderer_->widget());
            gtk_window_set_child(GTK_WINDOW(window_), o);
        } else {
            gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        }
        gtk_window_present(GTK_WINDOW(window_));
        ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(window_); }));
    }
    // The same, with the X window id kept for XTest (X11 only).
    void openXWindow(int width, int height)
    {
        openWindow(width, height);
        xid_ = xidOf(window_);
        ASSERT_FALSE(xid_.empty()) << "needs the X11 backend";
    }
    // Destroys the window and lets its last work run.
    void closeWindow(std::chrono::milliseconds settle = std::chrono::milliseconds(50))
    {
        gtk_window_destroy(GTK_WINDOW(window_));
        spinFor(settle);
    }

    // Renders 'root' as the next tree.
    void render(const NodePtr &root) { renderer_->render(FerroUITree{++version_, 0, root}); }
    // Renders 'root', waits until the root is laid out across the window,
    // then lets the deferred steps (coalesced redraws, receives) run.
    void show(const NodePtr &root, std::chrono::milliseconds settle)
    {
        render(root);
        spinUntil([&] {
            GtkWidget *r = renderer_->rootWidget();
            return r && gtk_widget_get_width(r) == width_;
        });
        spinFor(settle);
    }
    // Focuses the window through XTest and waits until it is active.
    void focusWindow()
    {
        xdo("windowfocus --sync " + xid_);
        spinUntil([&] { return gtk_window_is_active(GTK_WINDOW(window_)); }, std::chrono::seconds(3));
    }

    // A node's content widget, or its node widget, on screen; null when none.
    GtkWidget *content(uint32_t id)
    {
        NodeView *v = renderer_->find(id);
        return v ? v->contentWidget() : nullptr;
    }
    GtkWidget *nodeWidget(uint32_t id)
    {
        NodeView *v = renderer_->find(id);
        return v ? nodeViewWidget(*v) : nullptr;
    }

    // A widget's box in window coordinates (a failure when it has none).
    graphene_rect_t boundsOf(GtkWidget *w)
    {
        graphene_rect_t b{};
        EXPECT_TRUE(gtk_widget_compute_bounds(w, window_, &b));
        return b;
    }

    // The window drawn by its own GSK renderer.
    Pixels drawn() { return drawWindow(window_, width_, height_); }

    // "--window XID x y" for a point of a widget (fractions of its box, and
    // 'dx' pixels), on the surface it is drawn on.
    std::string at(GtkWidget *w, double fx = 0.5, double fy = 0.5, double dx = 0)
    {
        GtkNative *native = gtk_widget_get_native(w);
        EXPECT_TRUE(native);
        graphene_rect_t b{};
        EXPECT_TRUE(gtk_widget_compute_bounds(w, GTK_WIDGET(native), &b));
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(native, &sx, &sy);
        return "--window " + xidOf(GTK_WIDGET(native)) + " " +
               std::to_string(int(sx + b.origin.x + b.size.width * fx + dx)) + " " +
               std::to_string(int(sy + b.origin.y + b.size.height * fy));
    }
    // Runs xdotool with 'args' (a failure when it fails), then lets the
    // events it sent arrive.
    void xdo(const std::string &args, std::chrono::milliseconds settle = std::chrono::milliseconds(30))
    {
        const std::string command = "xdotool " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        spinFor(settle);
    }

    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
    std::string xid_;
    int64_t version_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace ferro::test
