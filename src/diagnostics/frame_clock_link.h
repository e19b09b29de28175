// The frame tracker's display link on a GTK widget's frame clock: a tick
// callback (which keeps the clock ticking once per refresh) and a 250 ms
// publish timer, both present only while the tracker runs.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "frame_tracker.h"

namespace ferro {

class FrameClockLink : public DisplayLink {
public:
    explicit FrameClockLink(GtkWidget *widget); // held weakly
    ~FrameClockLink() override;

    void start(std::function<void(double)> onFrame, std::function<void()> onPublish) override;
    void stop() override;

    // For tests and benchmarks: whether a tick callback is installed now.
    bool ticking() const { return tickId_ != 0; }

private:
    static gboolean tick(GtkWidget *, GdkFrameClock *clock, gpointer self);
    static gboolean publishNow(gpointer self);

    GtkWidget *widget_ = nullptr;
    guint tickId_ = 0;
    guint timerId_ = 0;
    std::function<void(double)> onFrame_;
    std::function<void()> onPublish_;
};

// Attaches the shared frame tracker to the window's frame clock.
std::shared_ptr<FrameClockLink> attachFrameTracker(GtkWidget *widget);

} // namespace ferro
