// A layer that a zero-size element lays over the window's content while it
// shows (a modal's cover, a sheet's scrim and panel): the anchor that
// stands for the element in the tree and leads back to its content, the
// layer widget that joins an overlay around the anchor, and the layer's
// slide in and out (0.3 s, eased out). Both widgets go with it, the layer
// leaving its overlay.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "gobject_ref.h"

namespace ferro {

struct WindowLayerHooks {
    std::function<void()> anchorMapped; // each time the anchor maps
    std::function<void()> slideFrame;   // after each step of a slide
    std::function<void()> slideEnded;   // when a slide reaches its target
};

class WindowLayer {
public:
    // Child hosts named 'anchorName' and 'layerName'; the anchor leads back
    // to 'content' under 'key' (contentOf).
    WindowLayer(const char *anchorName, const char *layerName, const char *key, void *content, WindowLayerHooks hooks);
    ~WindowLayer();
    WindowLayer(const WindowLayer &) = delete;
    WindowLayer &operator=(const WindowLayer &) = delete;

    GtkWidget *anchor() const { return anchor_.get(); }
    GtkWidget *layer() const { return layer_.get(); }
    bool inOverlay() const { return gtk_widget_get_parent(layer_.get()) != nullptr; }
    // Puts the layer on top of 'overlay' unless it is in one already; true
    // when it was put there now.
    bool addTo(GtkOverlay *overlay);
    void removeFromOverlay();

    // 0 out of sight .. 1 all in.
    double shown() const { return shown_; }
    void setShown(double shown) { shown_ = shown; }
    double slideTarget() const { return target_; }
    // Runs shown() to 'target' on the layer's frame clock, or sets it there
    // at once when 'animate' is false (no hooks run then).
    void slideTo(double target, bool animate = true);
    void stopSlide();

    static void *contentOf(GtkWidget *anchor, const char *key);

private:
    static void onAnchorMap(GtkWidget *, gpointer data);
    static gboolean onTick(GtkWidget *, GdkFrameClock *clock, gpointer data);

    const char *key_;
    WindowLayerHooks hooks_;
    GRef<GtkWidget> anchor_;
    GRef<GtkWidget> layer_;
    double shown_ = 0;
    double from_ = 0, target_ = 0, start_ = -1;
    guint tick_ = 0;
};

} // namespace ferro
