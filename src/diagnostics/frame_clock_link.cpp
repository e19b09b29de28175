#include "frame_clock_link.h"

namespace ferro {

FrameClockLink::FrameClockLink(GtkWidget *widget) : widget_(widget)
{
    g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
}

FrameClockLink::~FrameClockLink()
{
    stop();
    if (widget_) {
        g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer *>(&widget_));
    }
}

void FrameClockLink::start(std::function<void(double)> onFrame, std::function<void()> onPublish)
{
    stop();
    onFrame_ = std::move(onFrame);
    onPublish_ = std::move(onPublish);
    if (widget_) {
        tickId_ = gtk_widget_add_tick_callback(widget_, tick, this, nullptr);
    }
    timerId_ = g_timeout_add(FrameTracker::publishIntervalMs, publishNow, this);
}

void FrameClockLink::stop()
{
    if (tickId_ && widget_) {
        gtk_widget_remove_tick_callback(widget_, tickId_);
    }
    tickId_ = 0;
    if (timerId_) {
        g_source_remove(timerId_);
        timerId_ = 0;
    }
}

gboolean FrameClockLink::tick(GtkWidget *, GdkFrameClock *, gpointer self)
{
    auto *link = static_cast<FrameClockLink *>(self);
    // The moment this frame is made, on the interaction tracker's clock. The
    // frame clock's own frame time is smoothed onto the refresh grid and can
    // lie before a tree applied just ahead of the frame, which would shift
    // the paint leg of that tree's interactions below zero.
    link->onFrame_(double(g_get_monotonic_time()) / 1e6);
    return G_SOURCE_CONTINUE;
}

gboolean FrameClockLink::publishNow(gpointer self)
{
    static_cast<FrameClockLink *>(self)->onPublish_();
    return G_SOURCE_CONTINUE;
}

std::shared_ptr<FrameClockLink> attachFrameTracker(GtkWidget *widget)
{
    auto link = std::make_shared<FrameClockLink>(widget);
    FrameTracker::shared().setDisplayLink(link);
    return link;
}

} // namespace ferro
