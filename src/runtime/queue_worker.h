// Runs the app's job queue in the background: "queue:work --once --quiet
// --sleep=0" in a loop on an engine context of its own, with a pause after
// each pass.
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

    static constexpr unsigned long long sleepIntervalMs = 1000; // after a pass that processed a job
    static constexpr unsigned long long sleepIdleMs = 3000;     // after a pass without a job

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
