// Latency of interactions on platform screens, from the user's act to the
// frame that shows PHP's answer, in three legs: event delivery (start to
// tree arrival at the reader), compose and post (arrival to apply on the
// main thread), frame paint (apply to the next drawn frame). Fed by the
// element bridge's hooks and the frame tracker; idle (one atomic test per
// hook) while disabled. Also the memory probe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ferro {

struct InteractionMeasurement {
    std::int64_t callbackId = 0;
    std::string type;
    double timestampMs = 0; // wall clock at completion, ms since 1970
    double eventDeliveryMs = 0;
    double composePostMs = 0;
    double framePaintMs = 0;
    double totalMs = 0; // not clamped
};

struct InteractionSnapshot {
    std::vector<InteractionMeasurement> interactions;
    std::vector<double> captureWindowFrames;
};

class InteractionTracker {
public:
    static InteractionTracker &shared();

    // Media time in seconds on the monotonic clock (the frame clock's);
    // wall time in ms since 1970. Tests give their own.
    struct Clocks {
        std::function<double()> media;
        std::function<double()> wallMs;
    };
    explicit InteractionTracker(Clocks clocks = {});

    void setEnabled(bool enabled, bool logRealtime = false);
    bool isEnabled() const { return enabled_.load(); }
    void reset();

    void onInteractionStart(std::int64_t callbackId, std::string_view type = "press");
    void onTreeUpdateReceived();
    void onTreePostedToMain();
    void onFrameDrawn(double timestamp);

    void startCaptureWindow();
    void stopCaptureWindow();
    void recordFrameInterval(double intervalMs);

    InteractionSnapshot snapshot();

    // The line printed per measurement while real-time logging is on.
    static std::string logLine(const InteractionMeasurement &m);
    // Where those lines go (default: standard output).
    void setLogSink(std::function<void(std::string_view)> sink);

private:
    Clocks clocks_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> captureWindowActive_{false};
    std::mutex lock_;
    bool logRealtime_ = false;
    std::map<std::int64_t, double> interactionStarts_;
    std::map<std::int64_t, std::string> interactionTypes_;
    double lastTreeUpdateTime_ = 0;
    double lastTreePostTime_ = 0;
    bool pendingFrameDrawn_ = false;
    std::vector<InteractionMeasurement> interactions_;
    std::vector<double> captureWindowFrames_;
    std::function<void(std::string_view)> logSink_;
};

// Resident memory of this process, from /proc/self/statm.
namespace MemoryProbe {
std::int64_t currentResidentBytes(); // 0 when it cannot be read
std::int64_t ensureBaseline();       // sets the baseline when none is set; returns it
void resetBaseline();
} // namespace MemoryProbe

} // namespace ferro
