// Runs the app's job queue in the background: one "queue:work --once"
// pass after another on an engine context of its own; a pass that ran a job
// is followed by the next at once, so a backlog runs back to back, and an
// idle pass by a pause.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ferro {

class PHPQueueWorker {
public:
    static PHPQueueWorker &shared();

    static constexpr unsigned long long sleepIntervalMs = 0; // after a pass that processed a job
    static constexpr unsigned long long sleepIdleMs = 3000;  // after a pass without a job
    // One pass. Not --quiet: the framework's "Processed" line is how a pass
    // tells that it ran a job (quiet, every pass looked idle and paused).
    // Laravel's --once pass sleeps its --sleep seconds (3 by default) when
    // the queue is empty; our own pause, which a stop cuts short, replaces
    // that sleep, so the pass itself must not sleep.
    static constexpr const char *passCommand = "queue:work --once --sleep=0";

    void start();
    void stopAndWait();
    void stop();
    bool isRunning() const { return running_.load(); }

private:
    // One launch of the worker thread. Each launch has its own stop flag, so
    // a stop can never be taken back by a later start, and the pause waits on
    // the same condition the stop signals, so no stop is missed between passes.
    struct Run {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopRequested = false;
        bool exited = false;

        void requestStop();
        // Pauses up to 'ms'; true once a stop was asked for.
        bool pauseUnlessStopped(unsigned long long ms);
        bool stopping();
        void markExited();
        void waitExited();
        bool hasExited();
    };

    PHPQueueWorker() = default;
    void workerLoop(std::shared_ptr<Run> run);
    std::string artisan(const std::string &command);
    std::shared_ptr<Run> currentRun();

    std::mutex lifecycle_; // serialises start/stop/stopAndWait; may be held while waiting for a run
    std::mutex state_;     // guards run_; never held while waiting
    std::atomic<bool> running_{false};
    std::shared_ptr<Run> run_; // the last launch, until it is reaped
};

// True when a pass's output tells that a job was processed.
bool queueOutputProcessedJob(const std::string &output);

} // namespace ferro
