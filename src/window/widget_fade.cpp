#include "widget_fade.h"

#include "easing.h"

namespace ferro {

void fadeWidget(GtkWidget *widget, double target, int ms, std::function<void()> done)
{
    struct Fade {
        double from, to;
        gint64 start = -1;
        gint64 duration;
        std::function<void()> done;
    };
    // A running fade of the widget gives way to the new one.
    if (guint previous = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "ferro-fade"))) {
        gtk_widget_remove_tick_callback(widget, previous);
        g_object_set_data(G_OBJECT(widget), "ferro-fade", nullptr);
    }
    if (ms <= 0 || !gtk_widget_get_mapped(widget)) {
        gtk_widget_set_opacity(widget, target);
        if (done) {
            done();
        }
        return;
    }
    auto *fade = new Fade{gtk_widget_get_opacity(widget), target, -1, gint64(ms) * 1000, std::move(done)};
    guint id = gtk_widget_add_tick_callback(
        widget,
        [](GtkWidget *w, GdkFrameClock *clock, gpointer data) -> gboolean {
            auto *f = static_cast<Fade *>(data);
            gint64 now = gdk_frame_clock_get_frame_time(clock);
            if (f->start < 0) {
                f->start = now;
            }
            double t = std::min(1.0, double(now - f->start) / double(f->duration));
            gtk_widget_set_opacity(w, tween(f->from, f->to, t, Curve::QuadInOut));
            if (t >= 1.0) {
                g_object_set_data(G_OBJECT(w), "ferro-fade", nullptr);
                if (f->done) {
                    auto finished = std::move(f->done);
                    f->done = nullptr;
                    finished();
                }
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        fade, [](gpointer data) { delete static_cast<Fade *>(data); });
    g_object_set_data(G_OBJECT(widget), "ferro-fade", GUINT_TO_POINTER(id));
}

} // namespace ferro
