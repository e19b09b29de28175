/*
 * Keeps one detached thread running artisan passes on the worker runtime until it is told to stop.
 * Each launch shares a Run with its thread: the controlling calls set the stop flag there, and the
 * thread reports its exit there. lifecycle_ keeps start, stop and stopAndWait from overlapping,
 * while the thread itself takes only state_ and the Run's mutex, so a caller may wait for its exit
 * while holding lifecycle_.
 */
#include "queue_worker.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "console_log.h"
#include "context_slots.h"
#include "malloc_text.h"
#include "runtime_context.h"

namespace ferro {

PHPQueueWorker &PHPQueueWorker::shared()
{
    static PHPQueueWorker worker;
    return worker;
}

// A case-blind substring search, so "Processed" and "PROCESSED" both count, wherever they stand in
// the output.
bool queueOutputProcessedJob(const std::string &output)
{
    std::string lower(output);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("processed") != std::string::npos;
}

void PHPQueueWorker::Run::requestStop()
{
    std::lock_guard<std::mutex> lock(mutex);
    stopRequested = true;
    changed.notify_all();
}

bool PHPQueueWorker::Run::pauseUnlessStopped(unsigned long long ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is checked before sleeping and its value is returned, so an earlier stop gives
    // true at once, and a pause of 0 ms merely reads the flag.
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested; });
}

bool PHPQueueWorker::Run::stopping()
{
    std::lock_guard<std::mutex> lock(mutex);
    return stopRequested;
}

void PHPQueueWorker::Run::markExited()
{
    std::lock_guard<std::mutex> lock(mutex);
    exited = true;
    changed.notify_all();
}

void PHPQueueWorker::Run::waitExited()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return exited; });
}

bool PHPQueueWorker::Run::hasExited()
{
    std::lock_guard<std::mutex> lock(mutex);
    return exited;
}

std::shared_ptr<PHPQueueWorker::Run> PHPQueueWorker::currentRun()
{
    std::lock_guard<std::mutex> lock(state_);
    return run_;
}

void PHPQueueWorker::start()
{
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    if (running_) {
        consoleLog("PHPQueueWorker: already running");
        return;
    }
    // A launch told to stop without being waited for may still be on the
    // worker runtime; one worker at a time, so let it finish first.
    if (std::shared_ptr<Run> previous = currentRun()) {
        previous->requestStop();
        previous->waitExited();
    }
    auto run = std::make_shared<Run>();
    {
        // Published before the thread starts, so the boot-failure branch of workerLoop can already
        // compare its own run with run_.
        std::lock_guard<std::mutex> lock(state_);
        run_ = run;
        running_ = true;
    }
    std::thread thread(&PHPQueueWorker::workerLoop, this, run);
    // Nobody joins the thread; its end is seen through markExited(), and its own shared_ptr keeps
    // the Run alive until then.
    thread.detach();
    consoleLog("PHPQueueWorker: thread launched");
}

void PHPQueueWorker::workerLoop(std::shared_ptr<Run> run)
{
    pthread_setname_np(pthread_self(), "php-queue-work");
    // On Linux a thread id given to PRIO_PROCESS changes the nice value of that thread alone; 5
    // puts it behind normal threads.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    consoleLog("PHPQueueWorker: starting (dedicated TSRM context)");
    std::string bootstrap = bootstrapScriptPath(RuntimeContext::shared().appPath());
    int result = worker_php_boot(bootstrap.c_str());
    if (result != 0) {
        consoleLog("PHPQueueWorker: boot FAILED (" + std::to_string(result) + "), aborting");
        {
            std::lock_guard<std::mutex> lock(state_);
            // Only the current launch may clear running_. run_ stays set, and a later start passes
            // waitExited() at once because the run is marked as exited.
            if (run_ == run) {
                running_ = false;
            }
        }
        run->markExited();
        return;
    }
    consoleLog("PHPQueueWorker: boot complete, processing jobs");
    // A stop asked for during the boot ends the loop before its first pass.
    while (!run->stopping()) {
        std::string output = artisan(passCommand);
        if (!output.empty()) {
            consoleLog("PHPQueueWorker: output: " + output);
        }
        unsigned long long pause = sleepIdleMs;
        if (queueOutputProcessedJob(output)) {
            consoleLog("PHPQueueWorker: job processed");
            pause = sleepIntervalMs;
        }
        if (run->pauseUnlessStopped(pause)) {
            break;
        }
    }
    // The shutdown comes before markExited(), because waiters take the exit mark to mean that the
    // worker runtime is down and may be booted again.
    worker_php_shutdown();
    run->markExited();
    consoleLog("PHPQueueWorker: stopped");
}

void PHPQueueWorker::stopAndWait()
{
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    std::shared_ptr<Run> run = currentRun();
    if (!run) {
        return;
    }
    // Waited for even when 'running' is already clear (a stop() before),
    // so the worker runtime is down when this returns; a launch whose boot
    // failed has already exited and is only reaped.
    bool waited = false;
    if (!run->hasExited()) {
        consoleLog("PHPQueueWorker: stopAndWait — waiting for worker to exit");
        running_ = false;
        run->requestStop();
        run->waitExited();
        waited = true;
    }
    {
        std::lock_guard<std::mutex> lock(state_);
        if (run_ == run) {
            run_.reset();
        }
        running_ = false;
    }
    if (waited) {
        consoleLog("PHPQueueWorker: stopAndWait — worker exited");
    }
}

void PHPQueueWorker::stop()
{
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    if (running_) {
        consoleLog("PHPQueueWorker: stopping");
        running_ = false;
        // Not waited for here; a later start or stopAndWait waits for it.
        if (std::shared_ptr<Run> run = currentRun()) {
            // run_ is left in place, since it is how the later call finds the thread to wait for.
            run->requestStop();
        }
    }
}

std::string PHPQueueWorker::artisan(const std::string &command)
{
    MallocText reply(worker_php_artisan(command.c_str()));
    // A null reply becomes empty output, which workerLoop treats as an idle pass and follows with
    // the 3000 ms pause.
    return reply ? std::string(reply.get()) : std::string();
}

} // namespace ferro
