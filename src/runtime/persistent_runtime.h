// The app-side owner of the persistent PHP runtime: prepares the environment
// and php.ini, boots the runtime and turns requests into calls of the engine.
// Every call into the runtime goes through its serial queue, which the PHP
// thread serves itself while the runtime is booted.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "request_data.h"
#include "serial_queue.h"

namespace ferro {

class PersistentPHPRuntime {
public:
    static PersistentPHPRuntime &shared();

    bool isBooted() const { return isBooted_.load(); }
    void setBooted(bool booted) { isBooted_.store(booted); }

    // Runs work on the runtime's queue, without waiting / waiting for it.
    void executeOnPHPThreadAsync(std::function<void()> work);
    void executeOnPHPThreadSync(const std::function<void()> &work);
    SerialQueue &queue() { return dispatchQueue_; }

    // These run on the queue: call them from work on it, or through
    // executeOnPHPThreadSync.
    bool boot();
    bool reboot();
    void shutdown();
    std::string dispatch(const RequestData &request); // raw HTTP response text, bytes kept whole
    std::string artisan(const std::string &command);

private:
    PersistentPHPRuntime();

    std::atomic<bool> isBooted_{false};
    SerialQueue dispatchQueue_;
};

} // namespace ferro
