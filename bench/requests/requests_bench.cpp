// Request latency of the example app through the persistent runtime, through
// the classic per-request runner, under `php -S` of our own PHP build on
// loopback, and in a bare kept-booted PHP loop; memory over many requests.
// The persistent runtime, the bare loop and php -S take turns in each round,
// so that every ratio compares figures of one round; each ratio is printed
// with its min / median / max over the rounds. The persistent time is split
// into the dispatch as timed on the PHP thread and the crossing to that
// thread and back (an empty round trip is timed as well). Then the CPU the
// process uses over an idle second after a request (the hand-offs' spins
// are bounded).
//
//   requests_bench [--count N] [--soak N] [--rounds N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "classic_runner.h"
#include "example_app.h"
#include "loopback.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
    double median = 0, p95 = 0, perSecond = 0;
    bool ok = false;
};

Stats measure(int count, const std::function<bool()> &once)
{
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        once(); // warm up
    }
    auto begin = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto t = Clock::now();
        if (!once()) {
            return {};
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    double total = std::chrono::duration<double>(Clock::now() - begin).count();
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[static_cast<std::size_t>(ms.size() * 0.95)], count / total, true};
}

long rssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

bool httpGet(int port, const std::string &path)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!write(fd, req.data(), req.size());
    std::string reply;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply.rfind("HTTP/1.1 200", 0) == 0 || reply.rfind("HTTP/1.0 200", 0) == 0;
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    char buf[4096];
    while (p && fgets(buf, sizeof buf, p)) {
        out += buf;
    }
    if (p) {
        pclose(p);
    }
    return out;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values)
{
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

double median(std::vector<double> values) { return spread(std::move(values)).median; }

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// CPU time of the whole process (every thread), in ms.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 300, soak = 10000, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--count")) count = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--soak")) soak = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    fs::path root = ferro::test::freshSandbox("ferro-bench");
    fs::path app = root / "app", support = root / "support";
    const ferro::test::ExampleAppDirs dirs{app, support, root};
    const std::string key = ferro::test::kExampleAppKey;
    std::string error;
    if (!ferro::test::unpackExampleApp(dirs, &error)) {
        std::fprintf(stderr, "cannot unpack the example bundle: %s\n", error.c_str());
        return 1;
    }
    ferro::test::pointRuntimeContextAt(dirs, /*withBundleCa=*/false);
    auto &rt = ferro::PersistentPHPRuntime::shared();
    if (!ferro::test::bootPersistentRuntime()) {
        std::fprintf(stderr, "boot failed: %s\n", persistent_php_boot_error());
        return 1;
    }
    ferro::test::migrateExampleApp();
    const std::vector<std::string> routes = {"/", "/api/notes"};
    int slowCount = std::max(20, count / 5); // each classic request boots the framework

    // php -S of our own build, with the same environment, beside the runtime.
    int port = ferro::test::freePort();
    std::string env = "APP_KEY=" + key + " LARAVEL_STORAGE_PATH=" + (support / "storage").string() +
                      " VIEW_COMPILED_PATH=" + (support / "storage/framework/views").string() +
                      " DB_DATABASE=" + (support / "database/database.sqlite").string() +
                      " LARAVEL_BOOTSTRAP_PATH=" + (app / "bootstrap").string() +
                      " COMPOSER_AUTOLOADER_PATH=" + (app / "vendor/autoload.php").string();
    pid_t server_pid = fork();
    if (server_pid == 0) {
        std::string cmd = "exec env " + env + " " FERRO_PHP_CLI " -n -S 127.0.0.1:" + std::to_string(port) + " -t " +
                          (app / "public").string() + " " + (app / "public/index.php").string() + " >/dev/null 2>&1";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100 && !httpGet(port, "/api/notes"); ++i) {
        usleep(50000);
    }

    // bareMigrated: the bare loop after the migration the persistent
    // runtime ran here, so that both hold the same app state.
    std::map<std::string, std::vector<Stats>> persistent, server, bare, bareMigrated;
    // Per round: the dispatch's median as timed on the PHP thread, and an
    // empty round trip's.
    std::map<std::string, std::vector<double>> onThread;
    std::vector<double> emptyTrip;
    for (int round = 0; round < rounds; ++round) {
        emptyTrip.push_back(measure(count, [&] {
                                rt.executeOnPHPThreadSync([] {});
                                return true;
                            }).median);
        for (const auto &route : routes) {
            std::vector<double> inside;
            persistent[route].push_back(measure(count, [&] {
                std::string reply;
                rt.executeOnPHPThreadSync([&] {
                    const auto t = Clock::now();
                    reply = rt.dispatch({"GET", route, std::nullopt, std::nullopt, {}});
                    inside.push_back(msSince(t));
                });
                return reply.rfind("HTTP/1.1 200", 0) == 0;
            }));
            onThread[route].push_back(median(inside));
            server[route].push_back(measure(slowCount, [&] { return httpGet(port, route); }));
        }
        for (auto *into : {&bare, &bareMigrated}) {
            std::string bareOut = run("env " + env + " " FERRO_PHP_CLI " -n " FERRO_BENCH_DIR "/bare_loop.php " +
                                      app.string() + " " + std::to_string(count) +
                                      (into == &bareMigrated ? " --migrate" : "") + " / /api/notes");
            std::istringstream lines(bareOut);
            std::string route;
            double median, p95;
            while (lines >> route >> median >> p95) {
                (*into)[route].push_back({median, p95, 1000.0 / median, true});
            }
        }
    }
    kill(server_pid, SIGTERM);
    waitpid(server_pid, nullptr, 0);

    // The waits spin only for a bounded time after each request: over an
    // idle second after one, the process uses next to no CPU.
    rt.executeOnPHPThreadSync([&] { rt.dispatch({"GET", "/api/notes", std::nullopt, std::nullopt, {}}); });
    const double cpuBefore = processCpuMs();
    const auto idleFrom = Clock::now();
    usleep(1000000);
    const double idleCpu = processCpuMs() - cpuBefore, idleWall = msSince(idleFrom);
    usleep(1000000);
    const double nextIdleCpu = processCpuMs() - cpuBefore - idleCpu;

    // The soak sends back the session cookie of its first answer, as the web
    // view does: without it every page request starts a session file, and
    // PHP's realpath cache keeps an entry for each file Laravel's session
    // sweep lists (memory_bench shows that road apart).
    std::string first;
    rt.executeOnPHPThreadSync([&] { first = rt.dispatch({"GET", "/", std::nullopt, std::nullopt, {}}); });
    const std::map<std::string, std::string> session = {{"Cookie", ferro::test::cookiesSetBy(first)}};
    long before = rssKiB();
    for (int i = 0; i < soak; ++i) {
        rt.executeOnPHPThreadSync([&] { rt.dispatch({"GET", routes[i % 2], std::nullopt, std::nullopt, session}); });
        if (i == soak / 10) {
            before = rssKiB(); // after the caches of the first requests have filled
        }
    }
    long after = rssKiB();
    rt.executeOnPHPThreadSync([&] { rt.shutdown(); });

    // The classic runner: a whole engine start-up and shutdown per request,
    // with the environment the persistent boot left in place (after the
    // runtime has ended: one engine at a time).
    std::map<std::string, Stats> classic;
    for (const auto &route : routes) {
        classic[route] = measure(slowCount, [&] {
            ferro::ClassicRun run = ferro::ClassicRunner::request({"GET", route, std::nullopt, std::nullopt, {}});
            return run.output.find(" 200 ") != std::string::npos || run.output.rfind("HTTP/1.1 200", 0) == 0;
        });
    }

    auto cell = [](const Stats &s) {
        char buf[64];
        if (!s.ok) {
            return std::string("          n/a          ");
        }
        std::snprintf(buf, sizeof buf, "%7.2f %7.2f %7.0f", s.median, s.p95, s.perSecond);
        return std::string(buf);
    };
    auto last = [](const std::vector<Stats> &v) { return v.empty() ? Stats{} : v.back(); };
    std::printf("requests per route and round: %d (classic and php -S: %d), %d rounds\n", count, slowCount, rounds);
    std::printf("%-11s | %-23s | %-23s | %-23s | %-23s\n", "route (last round)", "persistent med p95 rps",
                "classic med p95 rps", "php -S med p95 rps", "bare loop med p95 rps");
    for (const auto &r : routes) {
        std::printf("%-18s | %s | %s | %s | %s\n", r.c_str(), cell(last(persistent[r])).c_str(),
                    cell(classic[r]).c_str(), cell(last(server[r])).c_str(), cell(last(bare[r])).c_str());
    }
    std::printf("\nratios of medians, each from one round: min / median / max over %d rounds\n", rounds);
    const Spread e = spread(emptyTrip);
    std::printf("empty round trip to the PHP thread %6.3f %6.3f %6.3f ms\n", e.min, e.median, e.max);
    for (const auto &r : routes) {
        std::vector<double> vsBare, serverVs, overhead, classicVs, threadVsBare, crossing, vsMigrated, overMigrated;
        for (std::size_t i = 0; i < persistent[r].size(); ++i) {
            const Stats &p = persistent[r][i];
            if (!p.ok) {
                continue;
            }
            crossing.push_back(p.median - onThread[r][i]);
            if (i < bare[r].size() && bare[r][i].ok) {
                vsBare.push_back(p.median / bare[r][i].median);
                overhead.push_back(p.median - bare[r][i].median);
                threadVsBare.push_back(onThread[r][i] / bare[r][i].median);
            }
            if (i < bareMigrated[r].size() && bareMigrated[r][i].ok) {
                vsMigrated.push_back(p.median / bareMigrated[r][i].median);
                overMigrated.push_back(p.median - bareMigrated[r][i].median);
            }
            if (i < server[r].size() && server[r][i].ok) {
                serverVs.push_back(server[r][i].median / p.median);
            }
            if (classic[r].ok) {
                classicVs.push_back(classic[r].median / p.median);
            }
        }
        const Spread a = spread(vsBare), o = spread(overhead), b = spread(serverVs), c = spread(classicVs);
        std::printf("%-11s persistent / bare loop %5.2fx %5.2fx %5.2fx | minus bare loop %+6.3f %+6.3f %+6.3f ms | "
                    "php -S / persistent %5.1fx %5.1fx %5.1fx | classic / persistent %5.1fx %5.1fx %5.1fx\n",
                    r.c_str(), a.min, a.median, a.max, o.min, o.median, o.max, b.min, b.median, b.max, c.min, c.median,
                    c.max);
        const Spread t = spread(threadVsBare), x = spread(crossing);
        std::printf(
            "%-11s of which: on the PHP thread / bare loop %5.2fx %5.2fx %5.2fx | crossing %6.3f %6.3f %6.3f ms\n",
            r.c_str(), t.min, t.median, t.max, x.min, x.median, x.max);
        const Spread m = spread(vsMigrated), mo = spread(overMigrated);
        std::printf("%-11s persistent / bare loop after the same migration %5.2fx %5.2fx %5.2fx | minus it %+6.3f "
                    "%+6.3f %+6.3f ms\n",
                    r.c_str(), m.min, m.median, m.max, mo.min, mo.median, mo.max);
    }
    std::printf("idle after a request: %.2f ms of CPU (all threads) over %.0f ms; the second after %.2f ms\n", idleCpu,
                idleWall, nextIdleCpu);
    std::printf("memory over %d requests of one session: RSS %ld KiB -> %ld KiB (%+ld KiB)\n", soak, before, after,
                after - before);
    fs::remove_all(root);
    return 0;
}
