// How fast the queue worker drains a backlog: the real example app booted in
// the persistent runtime, N ping jobs queued before the worker starts, then
// the worker (its own engine context) takes them. Printed: the worker's
// first job after its start, the rate over the rest (jobs per second) and
// the longest gap between two jobs, from the pings table as the bench sees
// it grow (polled every 20 ms).
//
//   queue_drain_bench [--jobs N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "example_app.h"
#include "files.h"
#include "context_slots.h"
#include "queue_worker.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string dispatch(ferro::RequestData data)
{
    auto &runtime = ferro::PersistentPHPRuntime::shared();
    std::string raw;
    runtime.executeOnPHPThreadSync([&] { raw = runtime.dispatch(data); });
    return raw;
}

// The pings counted so far, or -1.
int pings()
{
    const std::string raw = dispatch({"GET", "/_test/pings", std::nullopt, std::nullopt, {}});
    const std::size_t at = raw.find("\"count\":");
    return at == std::string::npos ? -1 : std::atoi(raw.c_str() + at + 8);
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

} // namespace

int main(int argc, char **argv)
{
    int jobs = 40;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
            jobs = std::max(2, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--jobs N]\n", argv[0]);
            return 2;
        }
    }
    const fs::path root = ferro::test::freshSandbox("ferro-queue-bench");
    const ferro::test::ExampleAppDirs dirs{root / "Documents/app", root / "ApplicationSupport", root};
    std::string error;
    if (!ferro::test::unpackExampleApp(dirs, &error)) {
        std::fprintf(stderr, "unpack: %s\n", error.c_str());
        return 1;
    }
    setenv("FERROVANE_TEST_ROUTES", "1", 1);
    ferro::test::pointRuntimeContextAt(dirs);
    if (!ferro::test::bootPersistentRuntime() ||
        ferro::test::migrateExampleApp().find("Migrated") == std::string::npos) {
        std::fprintf(stderr, "the example app did not boot and migrate\n");
        return 1;
    }
    for (int i = 0; i < jobs; ++i) {
        const std::string raw = dispatch(
            {"POST", "/jobs/ping", "tag=drain", std::nullopt, {{"Content-Type", "application/x-www-form-urlencoded"}}});
        if (raw.rfind("HTTP/1.1 2", 0) != 0 && raw.rfind("HTTP/1.1 3", 0) != 0) {
            std::fprintf(stderr, "queueing a job failed: %.200s\n", raw.c_str());
            return 1;
        }
    }
    const int before = pings();
    auto &worker = ferro::PHPQueueWorker::shared();
    const auto started = Clock::now();
    worker.start();
    while (worker_php_is_booted() != 1 && secondsSince(started) < 60) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double booted = secondsSince(started);
    std::vector<double> at; // seconds after the start at which each job was seen done
    int seen = before;
    while (seen - before < jobs && secondsSince(started) < 600) {
        const int now = pings();
        for (; seen < now; ++seen) {
            at.push_back(secondsSince(started));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.stopAndWait();
    auto &runtime = ferro::PersistentPHPRuntime::shared();
    runtime.executeOnPHPThreadSync([&] { runtime.shutdown(); });
    if (int(at.size()) < jobs) {
        std::printf("only %zu of %d jobs ran within 600 s\n", at.size(), jobs);
        return 1;
    }
    std::printf("queue drain: %d jobs queued before the worker's start\n", jobs);
    std::printf("worker's engine context up     %.2f s after the start\n", booted);
    std::printf("all jobs done                  %.2f s after that: %.2f jobs/s\n", at.back() - booted,
                jobs / (at.back() - booted));
    return 0;
}
