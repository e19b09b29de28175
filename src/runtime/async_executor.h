// Background jobs of the PHP app on up to four engine contexts of their own:
// "ferro:async:run --id=<task>" on the booted slots in rotation, with a
// time-out watchdog per task that reports a time-out as a named event.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial_queue.h"
#include "timer_queue.h"

namespace ferro {

class AsyncTaskExecutor {
public:
    static AsyncTaskExecutor &shared();

    static constexpr int poolSize = 4;
    static constexpr double bootWaitTimeout = 30.0;

    // Where time-out events go (the element event queue); set by the app.
    using EventSink = std::function<void(const std::string &eventName, const std::string &payloadJson)>;
    void setEventSink(EventSink sink);

    bool isRunning();
    void start();
    bool dispatch(const std::string &taskId, int timeout = 0, std::optional<std::string> timeoutEvent = std::nullopt,
                  std::optional<std::string> timeoutPayloadJson = std::nullopt);
    void stop();

private:
    AsyncTaskExecutor();
    void bootWork(std::string bootstrap);
    bool submit(const std::string &taskId);
    void armWatchdog(const std::string &taskId, int timeout, const std::string &event, const std::string &payloadJson);
    void disarmWatchdog(const std::string &taskId);
    void fireNow(const std::string &taskId, std::uint64_t generation);
    void sendEvent(const std::string &event, const std::string &payload);

    struct Watchdog {
        TimerQueue::Token token = 0;
        std::uint64_t generation = 0;
        std::string event;
        std::string payloadJson;
    };

    std::mutex lock_;
    std::vector<int> slotHandles_;
    std::vector<std::shared_ptr<SerialQueue>> queues_;
    std::size_t nextSlot_ = 0;
    bool running_ = false;
    bool starting_ = false;
    bool bootInProgress_ = false; // the boot work has not ended yet
    std::condition_variable bootFinished_;
    std::map<std::string, Watchdog> watchdogs_;
    std::vector<std::string> pending_;
    std::uint64_t generation_ = 0;
    EventSink sink_;
    TimerQueue watchdogQueue_{"ferrovane-async-watchdog"};
};

} // namespace ferro
