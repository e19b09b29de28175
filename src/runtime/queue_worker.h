// Runs the app's job queue in the background: "queue:work --once --quiet" in
// a loop on an engine context of its own, with a pause after each pass.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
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
    PHPQueueWorker() = default;
    void workerLoop(std::shared_ptr<std::binary_semaphore> stopped, std::shared_ptr<std::counting_semaphore<>> wake);
    std::string artisan(const std::string &command);

    std::mutex mutex_; // guards start/stop against each other
    std::atomic<bool> running_{false};
    std::shared_ptr<std::binary_semaphore> stopped_;
    std::shared_ptr<std::counting_semaphore<>> wake_;
};

// True when a pass's output tells that a job was processed.
bool queueOutputProcessedJob(const std::string &output);

} // namespace ferro
