// A window of its own showing one tree renderer, for the benchmarks that
// time a render up to its painted frame. Main thread, after gtk_init().
#pragma once

#include <gtk/gtk.h>

#include <chrono>

#include "main_loop.h"
#include "tree_renderer.h"

namespace ferro::bench {

class BenchWindow {
public:
    explicit BenchWindow(int width = 400, int height = 700)
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
        // The first frames (mapping, the empty renderer) pass before any timing.
        test::spinFor(std::chrono::milliseconds(100));
        clock_ = gtk_widget_get_frame_clock(window_);
        handler_ = g_signal_connect(clock_, "after-paint",
                                    G_CALLBACK(+[](GdkFrameClock *, gpointer p) { *static_cast<bool *>(p) = true; }),
                                    &painted_);
    }
    BenchWindow(const BenchWindow &) = delete;
    BenchWindow &operator=(const BenchWindow &) = delete;

    ~BenchWindow()
    {
        g_signal_handler_disconnect(clock_, handler_);
        gtk_window_destroy(GTK_WINDOW(window_));
        test::spinFor(std::chrono::milliseconds(50));
    }

    GtkWidget *window() const { return window_; }
    FerroTreeRenderer *renderer() const { return renderer_; }
    GdkFrameClock *clock() const { return clock_; }

    // Until a frame has been painted from now on.
    void waitForPaint()
    {
        painted_ = false;
        test::spinUntil([&] { return painted_; });
    }

private:
    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr; // owned by its widget
    GdkFrameClock *clock_ = nullptr;
    gulong handler_ = 0;
    bool painted_ = false;
};

} // namespace ferro::bench
