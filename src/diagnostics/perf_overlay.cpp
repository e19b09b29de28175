/*
 * Builds the frame tracker's read-out as two GTK labels in a box and lays it over a window. Two
 * observers, one on the tracker's enabled state and one on its figures, lead to the same refresh
 * step, which re-reads both from the tracker, so it does not matter which one changed. The
 * observers' tokens hang on the box as object data and are given back when the box goes. GTK is
 * single-threaded, so the tracker has to notify on the GTK thread.
 */
#include "perf_overlay.h"

#include <cstdio>

#include "display_css.h"
#include "frame_clock_link.h"

namespace ferro {

const char *perfFpsColor(double fps)
{
    // The colour follows the unrounded rate while the text rounds it: 54.6 is printed as "55 fps"
    // but is still yellow.
    if (fps >= 55) {
        return "#34c759";
    }
    if (fps >= 30) {
        return "#ffcc00";
    }
    return "#ff3b30";
}

std::pair<std::string, std::string> perfOverlayLines(const FrameFigures &figures)
{
    char fps[64];
    char detail[96];
    std::snprintf(fps, sizeof fps, "%.0f fps", figures.fps);
    std::snprintf(detail, sizeof detail, "p99 %.1fms · jank %d", figures.p99Ms, figures.jankCount);
    return {fps, detail};
}

namespace {

void ensureStyle()
{
    static bool added = false;
    // One step above the application priority, so these rules win over style sheets added at that
    // priority.
    addDisplayCss(added,
                  ".ferro-perf-overlay { background-color: rgba(0,0,0,0.72); border-radius: 6px;"
                  " padding: 4px 8px; }"
                  ".ferro-perf-overlay label { font-family: monospace; }"
                  ".ferro-perf-fps { font-size: 13px; font-weight: bold; }"
                  ".ferro-perf-detail { font-size: 9px; color: rgba(255,255,255,0.7); }",
                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Owned by the box through its object data. The labels are plain pointers because the box, as
// their parent, keeps them alive.
struct Binding {
    FrameTracker *tracker;
    GtkWidget *fps;
    GtkWidget *detail;
    Observable<bool>::Token enabled = 0;
    Observable<FrameFigures>::Token figures = 0;
};

void show(Binding *b, GtkWidget *box)
{
    const FrameFigures &figures = b->tracker->figures.get();
    const auto [fps, detail] = perfOverlayLines(figures);
    // The escaping printf returns a new string, which has to be freed with g_free.
    char *markup = g_markup_printf_escaped("<span foreground=\"%s\">%s</span>", perfFpsColor(figures.fps), fps.c_str());
    gtk_label_set_markup(GTK_LABEL(b->fps), markup);
    g_free(markup);
    gtk_label_set_text(GTK_LABEL(b->detail), detail.c_str());
    gtk_widget_set_visible(box, b->tracker->enabled());
}

} // namespace

GtkWidget *createPerfOverlay(FrameTracker &tracker)
{
    ensureStyle();
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
    gtk_widget_add_css_class(box, "ferro-perf-overlay");
    gtk_widget_set_name(box, "ferro-perf-overlay");
    gtk_widget_set_halign(box, GTK_ALIGN_END);
    gtk_widget_set_valign(box, GTK_ALIGN_START);
    gtk_widget_set_margin_top(box, 50);
    gtk_widget_set_margin_end(box, 8);
    // Pointer events pass through to the widgets beneath.
    gtk_widget_set_can_target(box, FALSE);
    gtk_widget_set_can_focus(box, FALSE);
    auto *b = new Binding{&tracker, gtk_label_new(""), gtk_label_new("")};
    gtk_widget_add_css_class(b->fps, "ferro-perf-fps");
    gtk_widget_add_css_class(b->detail, "ferro-perf-detail");
    gtk_widget_set_halign(b->fps, GTK_ALIGN_END);
    gtk_widget_set_halign(b->detail, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(box), b->fps);
    gtk_box_append(GTK_BOX(box), b->detail);
    b->enabled = tracker.enabledState.observe([b, box](const bool &, const Animation &) { show(b, box); });
    b->figures = tracker.figures.observe([b, box](const FrameFigures &, const Animation &) { show(b, box); });
    // Both observers hold raw pointers to the binding and the box, so they are removed before the
    // binding is deleted. The tracker itself must outlive the box.
    g_object_set_data_full(G_OBJECT(box), "ferro-perf-binding", b, [](gpointer data) {
        auto *binding = static_cast<Binding *>(data);
        binding->tracker->enabledState.unobserve(binding->enabled);
        binding->tracker->figures.unobserve(binding->figures);
        delete binding;
    });
    // Fills the labels and sets the visibility from the present state instead of waiting for the
    // next change.
    show(b, box);
    return box;
}

void installPerfOverlay(GtkWindow *window)
{
    GtkWidget *child = gtk_window_get_child(window);
    // With another kind of child the read-out is left out, but the tracker is still put on the
    // window's frame clock.
    if (GTK_IS_OVERLAY(child)) {
        gtk_overlay_add_overlay(GTK_OVERLAY(child), createPerfOverlay());
    }
    auto link = attachFrameTracker(GTK_WIDGET(window));
    // The link lives as long as the window.
    g_object_set_data_full(G_OBJECT(window), "ferro-frame-clock-link", new std::shared_ptr<FrameClockLink>(link),
                           [](gpointer data) {
                               FrameTracker::shared().setDisplayLink(nullptr);
                               delete static_cast<std::shared_ptr<FrameClockLink> *>(data);
                           });
}

} // namespace ferro
