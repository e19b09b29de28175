// What both hot-reload benchmarks time a cycle with: named instants set
// from any thread, the spans between them, percentiles, the reload's
// services wrapped to mark each step, the listener that marks the trigger,
// and the one connection that triggers a reload.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hot_reload_coordinator.h"
#include "hot_reload_server.h"
#include "loopback.h"
#include "main_loop.h"

namespace ferro::bench {

struct Marks {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::map<std::string, Clock::time_point> at;
    void mark(const std::string &name)
    {
        std::lock_guard<std::mutex> guard(mutex);
        at[name] = Clock::now();
    }
    double between(const std::string &a, const std::string &b)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::chrono::duration<double, std::milli>(at[b] - at[a]).count();
    }
};

inline double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * q))];
}

// Wraps the reload's steps on the runtime's queue so that each marks when
// it runs: "step" as the queued reload starts, and "worker", "pool",
// "reboot" and "clear" (view:clear) each with ">" at its start and "<" at
// its end.
inline void markReloadSteps(HotReloadServices &s, Marks &marks)
{
    s.executeOnPHPThreadAsync = [&marks, real = s.executeOnPHPThreadAsync](std::function<void()> work) {
        real([&marks, work] {
            marks.mark("step");
            work();
        });
    };
    auto timed = [&marks](const char *name, std::function<void()> real) {
        return [&marks, name, real] {
            marks.mark(std::string(name) + ">");
            real();
            marks.mark(std::string(name) + "<");
        };
    };
    s.workerStopAndWait = timed("worker", s.workerStopAndWait);
    s.poolStop = timed("pool", s.poolStop);
    s.reboot = [&marks, real = s.reboot] {
        marks.mark("reboot>");
        const bool ok = real();
        marks.mark("reboot<");
        return ok;
    };
    s.artisan = [&marks, real = s.artisan](const std::string &command) {
        marks.mark("clear>");
        std::string out = real(command);
        marks.mark("clear<");
        return out;
    };
}

// The reload listener on a free loopback port, marking "accepted" as it
// triggers a reload; listening once this returns.
inline std::unique_ptr<HotReloadServer> startMarkedServer(Marks &marks)
{
    using namespace std::chrono_literals;
    HotReloadServer::Options options;
    options.port = uint16_t(test::freePort());
    options.log = [&marks](std::string_view line) {
        if (line == "🔄 Hot reload triggered") {
            marks.mark("accepted");
        }
    };
    auto server = std::make_unique<HotReloadServer>(options);
    server->start();
    test::spinFor(300ms);
    return server;
}

// Connects to 127.0.0.1:port and closes at once, as a developer's tool does.
inline void connectOnce(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    close(fd);
}

} // namespace ferro::bench
