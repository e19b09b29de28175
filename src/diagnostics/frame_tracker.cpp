/*
 * Feeds frame times from a display link into a ring of intervals and condenses that ring into
 * figures. setEnabled() and setDisplayLink() both lead to start(), which hands the link two
 * callbacks: onFrame() writes the ring, publish() copies it and does the sorting on the copy. The
 * lock covers just the ring and its head, so a snapshot can be taken while the frames go on.
 */
#include "frame_tracker.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace ferro {

FrameTracker &FrameTracker::shared()
{
    static FrameTracker *tracker = new FrameTracker(); // never ends
    return *tracker;
}

FrameTracker::FrameTracker(InteractionTracker &interactions) : interactions_(interactions) {}

void FrameTracker::setDisplayLink(std::shared_ptr<DisplayLink> link)
{
    // The old link is stopped while it is still held, and running_ is cleared because start()
    // returns early when it is set.
    if (running_ && link_) {
        link_->stop();
        running_ = false;
    }
    link_ = std::move(link);
    if (enabled()) {
        start();
    }
}

void FrameTracker::setEnabled(bool enabled)
{
    if (enabled) {
        start();
    } else {
        stop();
    }
    enabledState.set(enabled);
}

void FrameTracker::start()
{
    if (running_ || !link_) {
        return;
    }
    running_ = true;
    lastTimestamp_ = 0; // the next frame counts as the first
    link_->start([this](double timestamp) { onFrame(timestamp); }, [this] { publish(); });
}

void FrameTracker::stop()
{
    if (running_ && link_) {
        link_->stop();
    }
    running_ = false;
    std::lock_guard<std::mutex> guard(intervalsLock_);
    // The swap gives the memory back, which clear() would not. The head goes back to 0 with it,
    // since a refilled ring starts at slot 0.
    std::vector<double>().swap(intervals_);
    bufferHead_ = 0;
}

void FrameTracker::onFrame(double timestamp)
{
    if (lastTimestamp_ == 0) {
        lastTimestamp_ = timestamp;
        interactions_.onFrameDrawn(timestamp);
        return;
    }
    const double intervalMs = (timestamp - lastTimestamp_) * 1000;
    lastTimestamp_ = timestamp;
    {
        std::lock_guard<std::mutex> guard(intervalsLock_);
        // With 120 intervals held, the 121st overwrites slot 0 and the head moves to 1, now the
        // oldest.
        if (intervals_.size() >= bufferSize) {
            intervals_[bufferHead_] = intervalMs;
            bufferHead_ = (bufferHead_ + 1) % bufferSize;
        } else {
            intervals_.push_back(intervalMs);
        }
    }
    interactions_.onFrameDrawn(timestamp);
    interactions_.recordFrameInterval(intervalMs);
}

std::optional<FrameFigures> FrameTracker::condense(std::vector<double> intervals)
{
    if (intervals.empty()) {
        return std::nullopt;
    }
    std::sort(intervals.begin(), intervals.end());
    const std::size_t n = intervals.size();
    const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / double(n);
    // For 120 intervals this is 118 - 1 = 117; for a single one, -1 is raised to 0.
    const long index = std::max(0L, long(double(n) * 0.99) - 1);
    FrameFigures f;
    f.p99Ms = intervals[std::size_t(index)];
    f.jankCount = int(std::count_if(intervals.begin(), intervals.end(), [](double v) { return v > jankThresholdMs; }));
    f.fps = mean > 0 ? 1000 / mean : 0;
    f.frameCount = int(n);
    return f;
}

void FrameTracker::publish()
{
    if (auto next = condense(intervalsSnapshot())) {
        figures.set(*next);
    }
}

std::vector<double> FrameTracker::intervalsSnapshot()
{
    std::lock_guard<std::mutex> guard(intervalsLock_);
    return intervals_;
}

std::size_t FrameTracker::head()
{
    std::lock_guard<std::mutex> guard(intervalsLock_);
    return bufferHead_;
}

} // namespace ferro
