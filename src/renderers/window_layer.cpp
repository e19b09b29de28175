/*
 * Steps a value, shown_, between two ends and tells the owner through hooks, while an anchor
 * widget keeps the element's place in the tree. slideTo() records the ends and registers one frame
 * callback, onTick(), which advances the value and calls the hooks. The object holds its own
 * reference to both widgets, so the layer can leave an overlay and join one again.
 */
#include "window_layer.h"

#include <algorithm>
#include <cmath>

#include "child_host.h"
#include "easing.h"

namespace ferro {

namespace {
constexpr double kSlideSeconds = 0.3;
}

WindowLayer::WindowLayer(const char *anchorName, const char *layerName, const char *key, void *content,
                         WindowLayerHooks hooks)
    : key_(key), hooks_(std::move(hooks))
{
    anchor_ = adoptRef(g_object_ref_sink(childHostNew(anchorName)));
    g_object_set_data(G_OBJECT(anchor_.get()), key_, content);
    g_signal_connect(anchor_.get(), "map", G_CALLBACK(onAnchorMap), this);
    layer_ = adoptRef(g_object_ref_sink(childHostNew(layerName)));
}

WindowLayer::~WindowLayer()
{
    stopSlide();
    // The anchor can outlive this object in the tree, so its signal must not keep calling with a
    // dead pointer.
    g_signal_handlers_disconnect_by_data(anchor_.get(), this);
    removeFromOverlay();
    childHostDetach(layer_.get());
    g_object_set_data(G_OBJECT(anchor_.get()), key_, nullptr);
    layer_.reset();
    anchor_.reset();
}

bool WindowLayer::addTo(GtkOverlay *overlay)
{
    if (inOverlay()) {
        return false;
    }
    gtk_overlay_add_overlay(overlay, layer_.get());
    return true;
}

void WindowLayer::removeFromOverlay()
{
    if (GtkWidget *overlay = gtk_widget_get_parent(layer_.get())) {
        gtk_overlay_remove_overlay(GTK_OVERLAY(overlay), layer_.get());
    }
}

void WindowLayer::slideTo(double target, bool animate)
{
    // Starting from the current value lets a slide turn back midway: sent to 0 while at 0.4, it
    // runs from 0.4.
    from_ = shown_;
    target_ = target;
    // Negative means not begun; the first frame stores its own time here.
    start_ = -1;
    if (!animate) {
        shown_ = target;
        return;
    }
    if (!tick_) {
        tick_ = gtk_widget_add_tick_callback(layer_.get(), onTick, this, nullptr);
    }
}

void WindowLayer::stopSlide()
{
    if (tick_) {
        gtk_widget_remove_tick_callback(layer_.get(), tick_);
        tick_ = 0;
    }
}

void *WindowLayer::contentOf(GtkWidget *anchor, const char *key)
{
    return anchor ? g_object_get_data(G_OBJECT(anchor), key) : nullptr;
}

void WindowLayer::onAnchorMap(GtkWidget *, gpointer data)
{
    auto *self = static_cast<WindowLayer *>(data);
    if (self->hooks_.anchorMapped) {
        self->hooks_.anchorMapped();
    }
}

gboolean WindowLayer::onTick(GtkWidget *, GdkFrameClock *clock, gpointer data)
{
    auto *self = static_cast<WindowLayer *>(data);
    const double now = static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6;
    if (self->start_ < 0) {
        self->start_ = now;
    }
    // 0.15 s into the slide t is 0.5; a late frame at 0.4 s is held at 1.
    const double t = std::clamp((now - self->start_) / kSlideSeconds, 0.0, 1.0);
    self->shown_ = tween(self->from_, self->target_, t, Curve::CubicOut);
    if (self->hooks_.slideFrame) {
        self->hooks_.slideFrame();
    }
    if (t < 1) {
        return G_SOURCE_CONTINUE;
    }
    // Cleared before the hook, so that a slideTo() called there registers a new callback; this one
    // ends on return.
    self->tick_ = 0;
    if (self->hooks_.slideEnded) {
        self->hooks_.slideEnded();
    }
    return G_SOURCE_REMOVE;
}

} // namespace ferro
