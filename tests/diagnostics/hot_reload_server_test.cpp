// The hot-reload listener on real loopback sockets, on a free port: what a
// connection does, which addresses it is reachable on, and the bind retries
// (the 1 s retry timer replaced by one that runs at once, and once as it is).
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hot_reload_server.h"
#include "loopback.h"
#include "main_loop.h"
#include "notification_center.h"

using namespace ferro;
using namespace std::chrono_literals;

namespace {

struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string_view line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        lines.emplace_back(line);
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
    bool waitFor(std::size_t count)
    {
        return test::spinUntil([&] { return get().size() >= count; }, 10s);
    }
};

// Connects to host:port; with 'payload', writes it first. True when the
// connection was accepted, and (with 'closedByPeer') whether the peer
// closed it without a byte.
bool connectTo(const char *host, int port, const std::string &payload = "", bool *closedByPeer = nullptr)
{
    const bool v6 = std::string(host).find(':') != std::string::npos;
    int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int rc;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(uint16_t(port));
        inet_pton(AF_INET6, host, &a.sin6_addr);
        rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, host, &a.sin_addr);
        rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (rc != 0) {
        close(fd);
        return false;
    }
    if (!payload.empty()) {
        (void)!write(fd, payload.data(), payload.size());
    }
    if (closedByPeer) {
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte;
        // End of stream, or a reset when the peer closed with our bytes unread.
        const ssize_t n = read(fd, &byte, 1);
        *closedByPeer = n == 0 || (n < 0 && errno == ECONNRESET);
    }
    close(fd);
    return true;
}

// Holds 127.0.0.1:port in the listening state. SO_REUSEADDR, as the
// server's own listener has it: a connection the server closed first leaves
// the port in TIME_WAIT, which must not keep the test from taking it.
int occupy(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// An IPv4 address of this machine that is not loopback.
std::optional<std::string> outwardAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (ifaddrs *i = list; i && !found; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text);
            if (std::string(text).rfind("127.", 0) != 0) {
                found = text;
            }
        }
    }
    freeifaddrs(list);
    return found;
}

struct NotificationCount {
    std::atomic<int> count{0};
    NotificationCenter::Token token;
    NotificationCount()
    {
        token = NotificationCenter::defaultCenter().addObserver(reloadWebViewNotification,
                                                                [this](const Notification &) { ++count; });
    }
    ~NotificationCount() { NotificationCenter::defaultCenter().removeObserver(token); }
};

HotReloadServer::Options options(int port, Lines &lines, bool allInterfaces = false)
{
    HotReloadServer::Options o;
    o.port = uint16_t(port);
    o.allInterfaces = allInterfaces;
    o.log = [&lines](std::string_view line) { lines.add(line); };
    return o;
}

const std::string listening(int port) { return "🔥 Hot reload server listening on port " + std::to_string(port); }

} // namespace

TEST(HotReloadServer, EachConnectionPostsOneNotificationAndIsClosedUnread)
{
    const int port = test::freePort();
    Lines lines;
    NotificationCount notes;
    HotReloadServer server(options(port, lines));
    server.start();
    server.start(); // a second start while listening: no effect, no line
    ASSERT_TRUE(lines.waitFor(1));

    bool closed = false;
    ASSERT_TRUE(connectTo("127.0.0.1", port, "GET / HTTP/1.1\r\n\r\n", &closed));
    EXPECT_TRUE(closed) << "the listener closes without writing";
    ASSERT_TRUE(test::spinUntil([&] { return notes.count.load() == 1; }, 10s));
    ASSERT_TRUE(connectTo("127.0.0.1", port));
    ASSERT_TRUE(test::spinUntil([&] { return notes.count.load() == 2; }, 10s));
    test::spinFor(100ms);
    EXPECT_EQ(notes.count.load(), 2);
    EXPECT_EQ(lines.get(),
              (std::vector<std::string>{listening(port), "🔄 Hot reload triggered", "🔄 Hot reload triggered"}));
}

TEST(HotReloadServer, ListensOnLoopbackOnlyUnlessOptedIn)
{
    const auto outward = outwardAddress();
    if (!outward) {
        GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
    }
    struct Row {
        bool allInterfaces;
        bool outwardReachable;
    };
    for (const Row row : {Row{false, false}, Row{true, true}}) {
        SCOPED_TRACE(row.allInterfaces ? "all interfaces" : "loopback only");
        const int port = test::freePort();
        Lines lines;
        NotificationCount notes;
        {
            HotReloadServer server(options(port, lines, row.allInterfaces));
            server.start();
            ASSERT_TRUE(lines.waitFor(1));
            EXPECT_EQ(lines.get()[0], listening(port));
            EXPECT_TRUE(connectTo("127.0.0.1", port));
            EXPECT_EQ(connectTo(outward->c_str(), port), row.outwardReachable);
            ASSERT_TRUE(test::spinUntil([&] { return notes.count.load() == (row.outwardReachable ? 2 : 1); }, 10s));
        }
    }
}

TEST(HotReloadServer, IPv6LoopbackIsServedWhenPresent)
{
    int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool hasV6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (probe >= 0) {
        close(probe);
    }
    if (!hasV6) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const int port = test::freePort();
    Lines lines;
    NotificationCount notes;
    HotReloadServer server(options(port, lines));
    server.start();
    ASSERT_TRUE(lines.waitFor(1));
    EXPECT_TRUE(connectTo("::1", port));
    EXPECT_TRUE(test::spinUntil([&] { return notes.count.load() == 1; }, 10s));
}

TEST(HotReloadServer, BusyPortRetriesFifteenTimesThenGivesUp)
{
    const int port = test::freePort();
    const int busy = occupy(port);
    ASSERT_GE(busy, 0);
    Lines lines;
    auto o = options(port, lines);
    std::atomic<int> delays{0};
    o.scheduleRetry = [&delays](std::chrono::milliseconds delay, std::function<void()> retry) {
        EXPECT_EQ(delay, 1000ms);
        ++delays;
        retry();
    };
    HotReloadServer server(std::move(o));
    server.start();
    ASSERT_TRUE(lines.waitFor(31));
    test::spinFor(100ms);
    const auto got = lines.get();
    ASSERT_EQ(got.size(), 32u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(got[2 * i].rfind("❌ Hot reload server bind failed: ", 0), 0u) << got[2 * i];
        EXPECT_EQ(got[2 * i + 1], "🔁 Retrying hot reload server bind (" + std::to_string(i + 1) + "/15) in 1s…");
    }
    EXPECT_EQ(got[30].rfind("❌ Hot reload server bind failed: ", 0), 0u);
    EXPECT_EQ(got[31], "⛔️ Hot reload server gave up binding port " + std::to_string(port) +
                           " — is another app instance still running?");
    EXPECT_EQ(delays.load(), 15);
    close(busy);
}

TEST(HotReloadServer, PortFreedDuringRetriesIsTakenAndCountStartsAgain)
{
    const int port = test::freePort();
    int busy = occupy(port);
    ASSERT_GE(busy, 0);
    Lines lines;
    auto o = options(port, lines);
    std::atomic<int> retries{0};
    o.scheduleRetry = [&](std::chrono::milliseconds, std::function<void()> retry) {
        if (++retries == 3) {
            close(busy);
        }
        retry();
    };
    NotificationCount notes;
    HotReloadServer server(std::move(o));
    server.start();
    ASSERT_TRUE(lines.waitFor(7));
    auto got = lines.get();
    EXPECT_EQ(got[5], "🔁 Retrying hot reload server bind (3/15) in 1s…");
    EXPECT_EQ(got[6], listening(port));
    EXPECT_TRUE(connectTo("127.0.0.1", port));
    EXPECT_TRUE(test::spinUntil([&] { return notes.count.load() == 1; }, 10s));

    // Stopped and occupied again: the count was reset by the listening
    // state, so the first retry reads 1/15 again.
    server.stop();
    ASSERT_TRUE(lines.waitFor(9));
    busy = occupy(port);
    ASSERT_GE(busy, 0);
    server.start();
    ASSERT_TRUE(lines.waitFor(11));
    got = lines.get();
    EXPECT_EQ(got[8], "🔥 Hot reload server stopped");
    EXPECT_EQ(got[9].rfind("❌ Hot reload server bind failed: ", 0), 0u);
    EXPECT_EQ(got[10], "🔁 Retrying hot reload server bind (1/15) in 1s…");
    close(busy);
}

// The listener's own retry timer (not a replaced one): a port freed after
// the first failed bind is taken by the retry about a second later.
TEST(HotReloadServer, TheRealRetryTimerBindsASecondLater)
{
    const int port = test::freePort();
    const int busy = occupy(port);
    ASSERT_GE(busy, 0);
    Lines lines;
    NotificationCount notes;
    HotReloadServer server(options(port, lines));
    const auto started = std::chrono::steady_clock::now();
    server.start();
    ASSERT_TRUE(lines.waitFor(2));
    close(busy);
    EXPECT_EQ(lines.get()[1], "🔁 Retrying hot reload server bind (1/15) in 1s…");
    ASSERT_TRUE(lines.waitFor(3));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(lines.get()[2], listening(port));
    // The retry waited for its timer rather than running at once.
    EXPECT_GE(waited, 900ms);
    EXPECT_TRUE(connectTo("127.0.0.1", port));
    EXPECT_TRUE(test::spinUntil([&] { return notes.count.load() == 1; }, 10s));
}
