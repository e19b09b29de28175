#include "exit_deadline.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "debug_logger.h"
#include "script_stop.h"

namespace ferro::ExitDeadline {

namespace {

// Plain globals: the clock's thread outlives main's return, and reads
// nothing that exit() destroys.
std::atomic<int> g_status{0};
std::once_flag g_started;

void watch(std::chrono::steady_clock::time_point begun)
{
    std::this_thread::sleep_until(begun + kStopAfter);
    bool told = false;
    while (std::chrono::steady_clock::now() < begun + kEndAfter) {
        const int running = embed_stop_scripts();
        if (running > 0 && !told) {
            DebugLogger::shared().log("⏹️ Stopping " + std::to_string(running) +
                                      " running PHP script(s): the app is ending");
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    DebugLogger::shared().log("⏱️ The app did not end within " + std::to_string(kEndAfter.count()) +
                              " ms of the request to end; ending now");
    std::fflush(nullptr);
    ::_exit(g_status.load());
}

} // namespace

void start()
{
    std::call_once(g_started, [] {
        embed_refuse_scripts();
        std::thread(watch, std::chrono::steady_clock::now()).detach();
    });
}

void setStatus(int status) { g_status.store(status); }

} // namespace ferro::ExitDeadline
