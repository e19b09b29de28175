// Costs of the boot's own parts on the example bundle: an over-the-air
// install of the bundle's app.zip (unpack, check, swap; migrations left
// out), the boot plan, and how late the first-content watchdog fires.
//
//   boot_bench [--count N] [--long]   (--long also times the 10 s default)
#include <glib.h>
#include <map>
#include <memory>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>

#include "files.h"
#include "app_update_manager.h"
#include "boot_planner.h"
#include "ota_updater.h"
#include "persistent_runtime.h"
#include "platform_start.h"
#include "zip_archive.h"
#include "zip_extractor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Needs at least one value: an empty vector has no element for the median or p95 to read. The
// vector is taken by value, so sorting leaves the caller's order alone. With an even count the
// median is the upper of the two middle values, e.g. index 5 of 10.
void report(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double median = values[values.size() / 2];
    // The index is rounded down: 1000 values give index 950, while 10 values give 9, so with small
    // counts p95 is simply the largest value.
    double p95 = values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * 0.95))];
    std::printf("%-44s median %9.2f ms   p95 %9.2f ms   (n=%zu)\n", what, median, p95, values.size());
}

// How late the watchdog runs after 'delay', on an idle main loop.
double watchdogLateness(std::chrono::milliseconds delay)
{
    // Set by the fallback callback below, the only thing that ends the wait loop; isInitialized
    // keeps answering false so the boot looks unfinished for the whole delay.
    bool fired = false;
    ferro::PlatformStart::Seam seam;
    seam.isInitialized = [] { return false; };
    seam.allowWebView = [](std::optional<std::string>) {};
    seam.markInitialized = [] {};
    seam.fellBackToWeb = [&] { fired = true; };
    ferro::PlatformStart start(ferro::PersistentPHPRuntime::shared(), seam, delay);
    // Taken before the watchdog is armed, so the cost of arming it counts as lateness too.
    auto armed = Clock::now();
    start.startFirstContentWatchdog();
    while (!fired) {
        // TRUE lets the loop sleep until a source is ready, so no busy polling disturbs the
        // timing.
        g_main_context_iteration(nullptr, TRUE);
    }
    // For example, 1003.5 ms elapsed on a delay of 1000 ms gives 3.5.
    return ms(Clock::now() - armed) - static_cast<double>(delay.count());
}

// Keeps the progress lines of the measured code off the figures.
struct Quiet {
    // A duplicate of the real standard output, owned by this object and closed once it has been
    // put back.
    int saved;
    Quiet() : saved(::dup(1))
    {
        // Text already buffered has to leave before descriptor 1 is redirected, or it would end up
        // in /dev/null.
        std::fflush(stdout);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~Quiet()
    {
        // Flushed while descriptor 1 still points to /dev/null, so buffered progress lines are
        // dropped there instead of appearing among the figures.
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
};

} // namespace

int main(int argc, char **argv)
{
    int count = 10;
    bool longRun = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc) {
            // Text that is not a number reads as 0 and is raised to 1, so each measuring loop runs
            // at least once and report() gets a value.
            count = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--long")) {
            longRun = true;
        }
    }
    const fs::path root = ferro::test::freshSandbox("ferro-boot-bench");
    const std::string archive = FERRO_EXAMPLE_BUNDLE "/app.zip";
    auto zip = ferro::ZipArchive::open(archive);
    if (!zip) {
        std::fprintf(stderr, "no example bundle at %s\n", FERRO_EXAMPLE_BUNDLE);
        return 1;
    }
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    for (const auto &entry : zip->entries()) {
        files += entry.isDirectory ? 0 : 1;
        bytes += entry.size;
    }
    std::printf("fixture: example app.zip, %zu files, %.1f MiB unpacked, %.1f MiB packed; %u cores\n", files,
                bytes / 1048576.0, fs::file_size(archive) / 1048576.0, std::thread::hardware_concurrency());

    // Over-the-air install, one per launch, over the previous one.
    {
        const fs::path docs = root / "Documents";
        ferro::AppUpdateManager manager(docs.string(), "");
        std::string error;
        // Unpacks a first copy outside the timing, so that the measured installs have an installed
        // app to replace.
        ferro::extractZip(archive, manager.getAppPath(), &error);
        manager.createInstalledVersionFile(manager.getAppPath());
        std::vector<double> installs;
        std::map<std::string, std::vector<double>> steps;
        // Held by pointer so that reset() can restore the output before the figures are printed,
        // ahead of the end of the block.
        auto quiet = std::make_unique<Quiet>();
        for (int i = 0; i < count; ++i) {
            // Each round needs its own pending archive; copying it before t0 keeps the copy out of
            // the figures.
            fs::copy_file(archive, docs / "updates/pending.zip", fs::copy_options::overwrite_existing);
            ferro::OtaUpdater ota(manager, (root / "none.sqlite").string());
            ota.setPostInstall([] { return true; });
            auto t0 = Clock::now();
            auto last = t0;
            // Each step is charged with the time since the one before it, the first with the time
            // since t0: hooks at 4 ms and 10 ms record 4 and 6.
            ota.setStepHook([&](std::string_view step) {
                auto now = Clock::now();
                steps[std::string(step)].push_back(ms(now - last));
                last = now;
            });
            bool ok = ota.applyPendingUpdates();
            // Recorded before the result is checked, so a failed round still leaves a value and
            // the list is never empty.
            installs.push_back(ms(Clock::now() - t0));
            if (!ok) {
                break;
            }
        }
        quiet.reset();
        report("OTA install of app.zip (no migrations)", installs);
        // Listed by hand because the map would sort the steps by name. A step that never reported
        // has an empty list and is skipped, as report() cannot take one.
        for (const char *step : {"stashed", "extracted", "validated", "prepared", "journaled", "moved-old", "moved-new",
                                 "migrated", "cleaned"}) {
            if (!steps[step].empty()) {
                report((std::string("  up to \"") + step + "\"").c_str(), steps[step]);
            }
        }
    }

    // The boot plan: two small files read and a list matched.
    {
        fs::create_directories(root / "plan");
        std::ofstream(root / "plan/meta.json") << R"({"version":"1","ferro_routes":["/a","/b/{id}","/c/{x?}"]})";
        std::ofstream(root / "plan/manifest.json") << R"({"version":"1","routes":["/a","/b/{id}","/home"]})";
        ferro::BootPlanner::Sources sources{(root / "plan/meta.json").string(), (root / "plan/manifest.json").string()};
        std::vector<double> plans;
        auto quiet = std::make_unique<Quiet>();
        // A single plan is short, so it is repeated a hundred times as often: the default count of
        // 10 gives 1000 samples.
        for (int i = 0; i < count * 100; ++i) {
            auto t0 = Clock::now();
            ferro::BootPlanner::plan("/home?x=1", sources);
            plans.push_back(ms(Clock::now() - t0));
        }
        quiet.reset();
        report("boot plan (meta + manifest, 3 patterns)", plans);
    }

    // Watchdog lateness on an idle main loop.
    {
        std::vector<double> late;
        auto quiet = std::make_unique<Quiet>();
        // Every round waits out a full second, so the count is capped at five.
        for (int i = 0; i < std::min(count, 5); ++i) {
            late.push_back(watchdogLateness(std::chrono::milliseconds(1000)));
        }
        std::vector<double> longLate;
        if (longRun) {
            longLate.push_back(watchdogLateness(ferro::PlatformStart::kWatchdogDelay));
        }
        quiet.reset();
        report("watchdog lateness after 1 s", late);
        if (longRun) {
            report("watchdog lateness after 10 s (default)", longLate);
        }
    }
    fs::remove_all(root);
    return 0;
}
