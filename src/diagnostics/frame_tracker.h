// How smoothly the window is drawn: while enabled, every display refresh
// records one frame interval in a ring of the latest 120, and four times a
// second the ring is condensed into the published figures (fps, p99, jank
// above 16.67 ms, sample count). Each refresh also tells the interaction
// tracker that a frame was drawn. While disabled there is no frame callback
// and no timer at all. Main thread, except intervalsSnapshot().
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "interaction_tracker.h"
#include "observable.h"

namespace ferro {

struct FrameFigures {
    double fps = 0;
    double p99Ms = 0;
    int jankCount = 0;
    int frameCount = 0;
    bool operator==(const FrameFigures &) const = default;
};

// What calls the tracker: once per display refresh (timestamp in seconds on
// the monotonic clock), and a repeating timer. The window's frame clock
// gives the live one (frame_clock_link.h).
class DisplayLink {
public:
    virtual ~DisplayLink() = default;
    virtual void start(std::function<void(double timestamp)> onFrame, std::function<void()> onPublish) = 0;
    virtual void stop() = 0;
};

class FrameTracker {
public:
    static constexpr std::size_t bufferSize = 120;
    static constexpr double jankThresholdMs = 16.67;
    static constexpr int publishIntervalMs = 250;

    static FrameTracker &shared();

    explicit FrameTracker(InteractionTracker &interactions = InteractionTracker::shared());

    // The display link used from the next start on (the live one is set by
    // the window). Without one, enabling measures nothing.
    void setDisplayLink(std::shared_ptr<DisplayLink> link);

    // Every assignment applies: true starts (once), false stops and empties
    // the ring; the figures are kept.
    void setEnabled(bool enabled);
    bool enabled() const { return enabledState.get(); }
    bool running() const { return running_; }

    Observable<bool> enabledState{false};
    Observable<FrameFigures> figures;

    // The ring in slot order (oldest at head() once it has wrapped). Any thread.
    std::vector<double> intervalsSnapshot();
    std::size_t head();

    // The display link's callbacks.
    void onFrame(double timestamp);
    void publish();

    // The published figures of a set of intervals (nothing for none).
    static std::optional<FrameFigures> condense(std::vector<double> intervals);

private:
    void start();
    void stop();

    InteractionTracker &interactions_;
    std::shared_ptr<DisplayLink> link_;
    bool running_ = false;
    double lastTimestamp_ = 0;
    std::mutex intervalsLock_;
    std::vector<double> intervals_;
    std::size_t bufferHead_ = 0;
};

} // namespace ferro
