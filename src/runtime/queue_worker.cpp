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

bool queueOutputProcessedJob(const std::string &output)
{
    std::string lower(output);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("processed") != std::string::npos;
}

void PHPQueueWorker::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
        consoleLog("PHPQueueWorker: already running");
        return;
    }
    running_ = true;
    stopped_ = std::make_shared<std::binary_semaphore>(0);
    wake_ = std::make_shared<std::counting_semaphore<>>(0);
    std::thread thread(&PHPQueueWorker::workerLoop, this, stopped_, wake_);
    thread.detach();
    consoleLog("PHPQueueWorker: thread launched");
}

void PHPQueueWorker::workerLoop(std::shared_ptr<std::binary_semaphore> stopped,
                                std::shared_ptr<std::counting_semaphore<>> wake)
{
    pthread_setname_np(pthread_self(), "php-queue-work");
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    consoleLog("PHPQueueWorker: starting (dedicated TSRM context)");
    std::string bootstrap = bootstrapScriptPath(RuntimeContext::shared().appPath());
    int result = worker_php_boot(bootstrap.c_str());
    if (result != 0) {
        consoleLog("PHPQueueWorker: boot FAILED (" + std::to_string(result) + "), aborting");
        running_ = false;
        stopped->release();
        return;
    }
    consoleLog("PHPQueueWorker: boot complete, processing jobs");
    while (running_) {
        std::string output = artisan("queue:work --once --quiet");
        if (!output.empty()) {
            consoleLog("PHPQueueWorker: output: " + output);
        }
        unsigned long long pause = sleepIdleMs;
        if (queueOutputProcessedJob(output)) {
            consoleLog("PHPQueueWorker: job processed");
            pause = sleepIntervalMs;
        }
        // A signal of 'wake' cuts the pause short.
        (void)wake->try_acquire_for(std::chrono::milliseconds(pause));
    }
    worker_php_shutdown();
    stopped->release();
    consoleLog("PHPQueueWorker: stopped");
}

void PHPQueueWorker::stopAndWait()
{
    std::shared_ptr<std::binary_semaphore> stopped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ && !stopped_) {
            return;
        }
        if (!running_) {
            // The loop already ended by itself (a failed boot); reap it.
            stopped_.reset();
            wake_.reset();
            return;
        }
        consoleLog("PHPQueueWorker: stopAndWait — waiting for worker to exit");
        running_ = false;
        wake_->release();
        stopped = stopped_;
    }
    if (stopped) {
        stopped->acquire();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_.reset();
    wake_.reset();
    consoleLog("PHPQueueWorker: stopAndWait — worker exited");
}

void PHPQueueWorker::stop()
{
    if (running_) {
        consoleLog("PHPQueueWorker: stopping");
        running_ = false;
    }
}

std::string PHPQueueWorker::artisan(const std::string &command)
{
    MallocText reply(worker_php_artisan(command.c_str()));
    return reply ? std::string(reply.get()) : std::string();
}

} // namespace ferro
