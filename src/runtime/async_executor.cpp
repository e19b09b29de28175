/*
 * Hands task ids to a pool of PHP contexts, each with a serial queue, so that one slot runs its
 * jobs in order while other slots work beside it. start() boots the slots on a detached thread;
 * ids arriving meanwhile wait in pending_ until the boot settles. A watchdog is armed before its
 * task is handed over and removed when the job returns, unless it has fired first. lock_ guards
 * the shared state and is released around booting, running jobs and calling the sink.
 */
#include "async_executor.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "console_log.h"
#include "context_slots.h"
#include "malloc_text.h"
#include "runtime_context.h"

namespace ferro {

AsyncTaskExecutor &AsyncTaskExecutor::shared()
{
    static AsyncTaskExecutor executor;
    return executor;
}

AsyncTaskExecutor::AsyncTaskExecutor() = default;

void AsyncTaskExecutor::setEventSink(EventSink sink)
{
    std::lock_guard<std::mutex> lock(lock_);
    sink_ = std::move(sink);
}

bool AsyncTaskExecutor::isRunning()
{
    std::lock_guard<std::mutex> lock(lock_);
    return running_;
}

void AsyncTaskExecutor::sendEvent(const std::string &event, const std::string &payload)
{
    // The sink is copied and called without the lock, so it may call back into this object; lock_
    // is not recursive.
    EventSink sink;
    {
        std::lock_guard<std::mutex> lock(lock_);
        sink = sink_;
    }
    if (sink) {
        sink(event, payload);
    }
}

void AsyncTaskExecutor::start()
{
    bool already = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        already = running_ || starting_;
        if (!already) {
            starting_ = true;
            bootInProgress_ = true;
        }
    }
    if (already) {
        consoleLog("AsyncTaskExecutor: already running");
        return;
    }
    std::string bootstrap = bootstrapScriptPath(RuntimeContext::shared().appPath());
    std::thread([this, bootstrap] { bootWork(bootstrap); }).detach();
}

// Boots the slots one after another on its own thread, then settles the state and deals with the
// tasks that waited. A slot that fails is skipped: with one failure out of four the pool runs on
// three.
void AsyncTaskExecutor::bootWork(std::string bootstrap)
{
    for (int i = 0; i < poolSize; ++i) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (!starting_) {
                consoleLog("AsyncTaskExecutor: boot aborted after " + std::to_string(i) + " slot(s)");
                break;
            }
        }
        int handle = async_php_boot(bootstrap.c_str());
        if (handle < 0) {
            consoleLog("AsyncTaskExecutor: slot " + std::to_string(i) + " boot FAILED (" + std::to_string(handle) +
                       ")");
            continue;
        }
        bool keep = false;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Asked again because stop() may have cleared starting_ during the boot call, which
            // runs without the lock. Handle and queue are added together, so one index finds both.
            keep = starting_;
            if (keep) {
                slotHandles_.push_back(handle);
                queues_.push_back(
                    std::make_shared<SerialQueue>("ferrovane-async-" + std::to_string(handle), QueuePriority::Utility));
            }
        }
        if (!keep) {
            // The pool was stopped while this slot booted: end it now rather
            // than leave an engine context nobody uses.
            async_php_stop(handle);
            consoleLog("AsyncTaskExecutor: slot " + std::to_string(handle) +
                       " stopped, it finished booting after stop");
        }
    }
    bool wasStarting = false;
    std::size_t count = 0;
    std::vector<std::string> taken;
    std::map<std::string, Watchdog> droppedWatchdogs;
    {
        // Ending the start phase and taking pending_ happen under one lock: a later submit() sees
        // starting_ false and cannot add to a list already emptied.
        std::lock_guard<std::mutex> lock(lock_);
        wasStarting = starting_;
        starting_ = false;
        running_ = wasStarting && !slotHandles_.empty();
        count = slotHandles_.size();
        taken.swap(pending_);
        if (!running_) {
            for (const auto &id : taken) {
                auto it = watchdogs_.find(id);
                if (it != watchdogs_.end()) {
                    // Taken out under the same lock, so a timer firing now finds no entry and the
                    // failure is reported once, from the loop below.
                    droppedWatchdogs.insert(*it);
                    watchdogs_.erase(it);
                }
            }
        }
    }
    consoleLog("AsyncTaskExecutor: started (" + std::to_string(count) + "/" + std::to_string(poolSize) + " slots)");
    for (const auto &id : taken) {
        if (isRunning()) {
            submit(id);
            continue;
        }
        consoleLog("AsyncTaskExecutor: task " + id + " dropped — pool failed to boot");
        // The task will never run: report its failure now, not at its time-out.
        auto it = droppedWatchdogs.find(id);
        if (it != droppedWatchdogs.end()) {
            watchdogQueue_.cancel(it->second.token);
            sendEvent(it->second.event, it->second.payloadJson);
        }
    }
    {
        // Cleared only after the waiting tasks are handed over, so a stop() waiting for this
        // queues its slot shutdown behind them.
        std::lock_guard<std::mutex> lock(lock_);
        bootInProgress_ = false;
    }
    bootFinished_.notify_all();
}

// True means accepted, not run: a task taken while the pool starts can still be dropped if no slot
// boots.
bool AsyncTaskExecutor::submit(const std::string &taskId)
{
    std::unique_lock<std::mutex> lock(lock_);
    if (starting_) {
        pending_.push_back(taskId);
        return true;
    }
    if (running_ && !slotHandles_.empty()) {
        // Rotates over the slots that booted, not poolSize: with three slots and nextSlot_ at 2,
        // this task gets index 2 and the next one index 0.
        std::size_t index = nextSlot_ % slotHandles_.size();
        nextSlot_ = (nextSlot_ + 1) % slotHandles_.size();
        int handle = slotHandles_[index];
        // The copied pointer keeps the queue alive once the lock is released, even if stop()
        // empties queues_.
        std::shared_ptr<SerialQueue> queue = queues_[index];
        lock.unlock();
        queue->async([this, handle, taskId] {
            MallocText out(async_php_run(handle, taskId.c_str())); // the job's console output is not used
            disarmWatchdog(taskId);
        });
        return true;
    }
    lock.unlock();
    consoleLog("AsyncTaskExecutor: dispatch(" + taskId + ") dropped — no booted slots");
    return false;
}

bool AsyncTaskExecutor::dispatch(const std::string &taskId, int timeout, std::optional<std::string> timeoutEvent,
                                 std::optional<std::string> timeoutPayloadJson)
{
    // Armed before the hand-over, since a quick job could otherwise finish first and leave a
    // watchdog that reports a finished task. The time therefore includes waiting for the boot and
    // in the slot's queue. Without a positive time-out, an event and a payload there is no
    // watchdog.
    if (timeout > 0 && timeoutEvent && timeoutPayloadJson) {
        armWatchdog(taskId, timeout, *timeoutEvent, *timeoutPayloadJson);
    }
    if (submit(taskId)) {
        return true;
    }
    disarmWatchdog(taskId);
    return false;
}

void AsyncTaskExecutor::armWatchdog(const std::string &taskId, int timeout, const std::string &event,
                                    const std::string &payloadJson)
{
    std::lock_guard<std::mutex> lock(lock_);
    auto existing = watchdogs_.find(taskId);
    if (existing != watchdogs_.end()) {
        // A replaced watchdog never fires: the new task has its own.
        watchdogQueue_.cancel(existing->second.token);
    }
    Watchdog &dog = watchdogs_[taskId];
    dog.event = event;
    dog.payloadJson = payloadJson;
    // Tells timers of the same task id apart: if the entry was armed as 1 and replaced as 2, a
    // late timer carrying 1 sees 2 in fireNow() and does nothing.
    dog.generation = ++generation_;
    std::uint64_t generation = dog.generation;
    dog.token = watchdogQueue_.schedule(std::chrono::seconds(timeout),
                                        [this, taskId, generation] { fireNow(taskId, generation); });
}

// Reports the time-out but does not end the job, which goes on in its slot; its later
// disarmWatchdog() finds no entry for this timer.
void AsyncTaskExecutor::fireNow(const std::string &taskId, std::uint64_t generation)
{
    Watchdog dog;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto it = watchdogs_.find(taskId);
        // Only the entry this timer armed: a replacing task has its own.
        if (it == watchdogs_.end() || it->second.generation != generation) {
            return;
        }
        dog = it->second;
        watchdogs_.erase(it);
    }
    consoleLog("AsyncTaskExecutor: task " + taskId + " timed out; reporting failure to the UI");
    sendEvent(dog.event, dog.payloadJson);
}

void AsyncTaskExecutor::disarmWatchdog(const std::string &taskId)
{
    TimerQueue::Token token = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto it = watchdogs_.find(taskId);
        if (it == watchdogs_.end()) {
            return;
        }
        token = it->second.token;
        watchdogs_.erase(it);
    }
    // Erasing the entry already silences a timer that is just firing, because fireNow() looks it
    // up first.
    watchdogQueue_.cancel(token);
}

void AsyncTaskExecutor::stop()
{
    bool wasStarting = false;
    {
        std::unique_lock<std::mutex> lock(lock_);
        wasStarting = starting_;
        // Also the signal to bootWork(), which starts no further slot and ends the one it is
        // booting.
        starting_ = false;
        if (!running_ && !wasStarting && slotHandles_.empty() && !bootInProgress_) {
            return;
        }
        running_ = false;
        if (bootInProgress_) {
            // The wait releases the lock, which the boot thread needs in order to settle. Going on
            // earlier could miss a slot that is about to be added.
            bool settled = bootFinished_.wait_for(lock, std::chrono::duration<double>(bootWaitTimeout),
                                                  [this] { return !bootInProgress_; });
            if (!settled) {
                lock.unlock();
                consoleLog("AsyncTaskExecutor: timed out waiting for boot to settle; stopping anyway");
                lock.lock();
            }
        }
    }
    std::vector<int> handles;
    std::vector<std::shared_ptr<SerialQueue>> queues;
    std::map<std::string, Watchdog> watchdogs;
    std::vector<std::string> pending;
    {
        // Everything is moved out under the lock and shut down without it: a job that ends
        // meanwhile needs lock_ in disarmWatchdog(), so holding it through the waits below would
        // deadlock.
        std::lock_guard<std::mutex> lock(lock_);
        handles.swap(slotHandles_);
        queues.swap(queues_);
        watchdogs.swap(watchdogs_);
        pending.swap(pending_);
        nextSlot_ = 0;
        running_ = false;
    }
    if (!pending.empty()) {
        consoleLog("AsyncTaskExecutor: " + std::to_string(pending.size()) + " queued task(s) dropped on stop");
    }
    // Cancelled before the slots are drained, so jobs finishing during the shutdown raise no
    // time-out events.
    for (const auto &[id, dog] : watchdogs) {
        watchdogQueue_.cancel(dog.token);
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
        int handle = handles[i];
        // Behind every task already queued on that slot.
        queues[i]->sync([handle] { async_php_stop(handle); });
    }
    consoleLog("AsyncTaskExecutor: stopped (" + std::to_string(handles.size()) + " slot(s))");
}

} // namespace ferro
