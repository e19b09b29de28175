/*
 * Times the round trip from a user's act to the frame that answers it and keeps the results until
 * reset. Starts are filed by callback id, tree arrival and post overwrite one shared pair of
 * times, and the next drawn frame settles the interactions older than that arrival. The hooks
 * therefore have to come in the order start, tree update, post, frame. One mutex guards the maps,
 * times and results, while atomic flags let hooks return early without it. The memory probe is
 * separate and keeps one process-wide baseline.
 */
#include "interaction_tracker.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "console_log.h"

namespace ferro {

InteractionTracker &InteractionTracker::shared()
{
    // No destructor runs at exit, so a hook that still fires during shutdown finds a live object.
    static InteractionTracker *tracker = new InteractionTracker(); // never ends
    return *tracker;
}

InteractionTracker::InteractionTracker(Clocks clocks) : clocks_(std::move(clocks))
{
    // Only clocks left empty are filled in, so a test may replace one and keep the other. The GLib
    // clock counts microseconds: 2500000 becomes 2.5 seconds.
    if (!clocks_.media) {
        // GDK's frame times are this clock too.
        clocks_.media = [] { return double(g_get_monotonic_time()) / 1e6; };
    }
    if (!clocks_.wallMs) {
        clocks_.wallMs = [] {
            return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    logSink_ = [](std::string_view line) { consoleLog(line); };
}

void InteractionTracker::setLogSink(std::function<void(std::string_view)> sink)
{
    std::lock_guard<std::mutex> guard(lock_);
    logSink_ = std::move(sink);
}

void InteractionTracker::setEnabled(bool enabled, bool logRealtime)
{
    std::lock_guard<std::mutex> guard(lock_);
    enabled_.store(enabled);
    logRealtime_ = logRealtime;
    // Disabling also ends a capture window but keeps the measurements, so a later snapshot still
    // returns them.
    if (!enabled) {
        captureWindowActive_.store(false);
    }
}

// Leaves both flags alone: an open capture window goes on recording, from an empty list.
void InteractionTracker::reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    interactionStarts_.clear();
    interactionTypes_.clear();
    interactions_.clear();
    captureWindowFrames_.clear();
    lastTreeUpdateTime_ = 0;
    lastTreePostTime_ = 0;
    pendingFrameDrawn_ = false;
}

void InteractionTracker::onInteractionStart(std::int64_t callbackId, std::string_view type)
{
    if (!enabled_.load()) {
        return;
    }
    // Read before taking the lock, so that waiting for it does not shift the start time.
    const double now = clocks_.media();
    std::lock_guard<std::mutex> guard(lock_);
    // A second start with the same id replaces the first, and only the later one is measured.
    interactionStarts_[callbackId] = now;
    interactionTypes_[callbackId] = std::string(type);
}

void InteractionTracker::onTreeUpdateReceived()
{
    if (!enabled_.load()) {
        return;
    }
    const double now = clocks_.media();
    std::lock_guard<std::mutex> guard(lock_);
    lastTreeUpdateTime_ = now;
}

void InteractionTracker::onTreePostedToMain()
{
    if (!enabled_.load()) {
        return;
    }
    const double now = clocks_.media();
    std::lock_guard<std::mutex> guard(lock_);
    lastTreePostTime_ = now;
    // Arms the next onFrameDrawn; frames that follow no post return early there.
    pendingFrameDrawn_ = true;
}

std::string InteractionTracker::logLine(const InteractionMeasurement &m)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "INTERACTION cb=%lld type=%s event_delivery=%.2fms compose_post=%.2fms frame_paint=%.2fms "
                  "TOTAL=%.2fms",
                  static_cast<long long>(m.callbackId), m.type.c_str(), m.eventDeliveryMs, m.composePostMs,
                  m.framePaintMs, m.totalMs);
    return buffer;
}

void InteractionTracker::onFrameDrawn(double t)
{
    if (!enabled_.load()) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!pendingFrameDrawn_) {
        return;
    }
    // Each applied tree is examined by the first frame drawn after it only.
    pendingFrameDrawn_ = false;
    const double u = lastTreeUpdateTime_;
    const double p = lastTreePostTime_;
    // Zero means no such event since construction or the last reset, so there is nothing to
    // measure from.
    if (!(u > 0 && p > 0)) {
        return;
    }
    // Interactions that began before the answering tree arrived, oldest first.
    std::vector<std::pair<double, std::int64_t>> closed;
    for (const auto &[callbackId, s] : interactionStarts_) {
        // With u = 10.0, a start at 9.9 is closed, while one at 10.0 stays filed for a later tree.
        if (s < u) {
            closed.emplace_back(s, callbackId);
        }
    }
    std::sort(closed.begin(), closed.end());
    for (const auto &[s, callbackId] : closed) {
        interactionStarts_.erase(callbackId);
        std::string type = "press";
        if (auto found = interactionTypes_.find(callbackId); found != interactionTypes_.end()) {
            type = std::move(found->second);
            interactionTypes_.erase(found);
        }
        InteractionMeasurement m;
        m.callbackId = callbackId;
        m.type = std::move(type);
        // With s = 1.000, u = 1.020, p = 1.025 and t = 1.040 the legs are 20, 5 and 15 ms and the
        // total 40. If t were 1.024, the paint leg would be held at 0 and the total would be 24,
        // less than the sum of the legs.
        m.eventDeliveryMs = std::max(0.0, (u - s) * 1000);
        m.composePostMs = std::max(0.0, (p - u) * 1000);
        m.framePaintMs = std::max(0.0, (t - p) * 1000);
        m.totalMs = (t - s) * 1000;
        m.timestampMs = clocks_.wallMs();
        // The sink runs with lock_ held, so it must not call back into this tracker: the mutex is
        // not recursive.
        if (logRealtime_ && logSink_) {
            logSink_(logLine(m));
        }
        interactions_.push_back(std::move(m));
    }
}

void InteractionTracker::startCaptureWindow()
{
    std::lock_guard<std::mutex> guard(lock_);
    captureWindowFrames_.clear();
    captureWindowActive_.store(true);
}

void InteractionTracker::stopCaptureWindow()
{
    std::lock_guard<std::mutex> guard(lock_);
    captureWindowActive_.store(false);
}

void InteractionTracker::recordFrameInterval(double intervalMs)
{
    // Depends on the capture window alone; enabled_ is not consulted.
    if (!captureWindowActive_.load()) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    captureWindowFrames_.push_back(intervalMs);
}

InteractionSnapshot InteractionTracker::snapshot()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Returns copies, so callers can sort and export without holding the lock.
    return {interactions_, captureWindowFrames_};
}

// ---- memory probe -----------------------------------------------------------------

namespace {
// -1 marks a missing baseline, because 0 is a possible reading when statm cannot be read.
std::atomic<std::int64_t> g_baselineBytes{-1};
}

std::int64_t MemoryProbe::currentResidentBytes()
{
    // statm: size resident shared text lib data dt, in pages.
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    if (!(statm >> size >> resident)) {
        return 0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? std::int64_t(resident) * page : 0;
}

std::int64_t MemoryProbe::ensureBaseline()
{
    std::int64_t current = g_baselineBytes.load();
    if (current < 0) {
        const std::int64_t reading = currentResidentBytes();
        // Another thread may have set it meanwhile: its value stands.
        if (g_baselineBytes.compare_exchange_strong(current, reading)) {
            return reading;
        }
    }
    // After a failed exchange, current holds the value the other thread stored.
    return current;
}

void MemoryProbe::resetBaseline() { g_baselineBytes.store(-1); }

} // namespace ferro
