// What both hot-reload benchmarks time a cycle with: named instants set
// from any thread, the spans between them, percentiles, and the one
// connection that triggers a reload.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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
