// Bundle installation costs on the example bundle: extraction time and peak
// memory with 1 writer thread and with one per core, the warm launch-time
// decision (nothing to install), a DEBUG bundle's relaunch, a changed
// release bundle's install and updates from one release version to another
// over the installed app (migrations left out), and one classic per-request
// engine cycle.
//
//   install_bench [--count N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "app_paths.h"
#include "app_update_manager.h"
#include "classic_runner.h"
#include "php_environment.h"
#include "runtime_context.h"
#include "zip_extractor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Peak resident memory since the last reset, in MiB.
double peakMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Figures {
    double median = 0, p95 = 0;
};

Figures measure(int count, const std::function<void()> &setup, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        setup();
        auto start = Clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

} // namespace

int main(int argc, char **argv)
{
    int count = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) {
            count = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    const fs::path root = ferro::test::freshSandbox("ferro-install-bench");
    setenv("FERROVANE_HOME", (root / "home").c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (root / "tmp").c_str(), 1);
    const std::string bundle = FERRO_EXAMPLE_BUNDLE;
    const std::string archive = bundle + "/app.zip";
    std::uint64_t files = 0, bytes = 0;
    {
        fs::path probe = root / "probe";
        fs::create_directories(probe);
        std::string error;
        if (!ferro::extractZip(archive, probe.string(), &error)) {
            std::fprintf(stderr, "extraction failed: %s\n", error.c_str());
            return 1;
        }
        for (auto &e : fs::recursive_directory_iterator(probe)) {
            if (e.is_regular_file()) {
                ++files;
                bytes += e.file_size();
            }
        }
        fs::remove_all(probe);
    }
    std::printf("machine: %u cores; fixture: example bundle app.zip %.1f MiB, %llu files, %.1f MiB unpacked\n",
                std::thread::hardware_concurrency(), fs::file_size(archive) / 1048576.0,
                static_cast<unsigned long long>(files), bytes / 1048576.0);

    const fs::path target = root / "extract";
    for (unsigned writers : {1u, std::thread::hardware_concurrency()}) {
        double peak = 0;
        Figures f = measure(
            count,
            [&] {
                fs::remove_all(target);
                fs::create_directories(target);
                resetPeak();
            },
            [&] {
                std::string error;
                ferro::extractZip(archive, target.string(), &error, writers);
                peak = std::max(peak, peakMiB());
            });
        std::printf("extract, %2u writer(s): median %.1f ms, p95 %.1f ms, peak RSS %.1f MiB\n", writers, f.median,
                    f.p95, peak);
    }

    // Launch-time decision over an installed, current app (stdout muted).
    const std::string docs = (root / "home/Documents").string();
    ferro::AppPaths::setBundleDir(bundle);
    ferro::RuntimeContext::shared().appPath = [docs] { return docs + "/app"; };
    std::fflush(stdout);
    int saved = dup(1);
    auto mute = [&] {
        std::fflush(stdout);
        std::freopen("/dev/null", "w", stdout);
    };
    auto unmute = [&] {
        std::fflush(stdout);
        dup2(saved, 1);
    };
    mute();
    ferro::AppUpdateManager(docs, bundle).ensureAppExists();
    Figures warm = measure(
        count * 20, [] {}, [&] { ferro::AppUpdateManager(docs, bundle).ensureAppExists(); });
    unmute();
    std::printf("warm ensureAppExists (nothing to install): median %.2f ms, p95 %.2f ms\n", warm.median, warm.p95);

    fs::path debugBundle = root / "bundle-debug";
    fs::copy(bundle, debugBundle, fs::copy_options::recursive);
    std::ofstream(debugBundle / "bundled.version", std::ios::trunc) << "DEBUG";
    mute();
    Figures debug = measure(
        count, [] {}, [&] { ferro::AppUpdateManager(docs, debugBundle.string()).ensureAppExists(); });
    unmute();
    std::printf("DEBUG bundle relaunch (extract, check, swap): median %.1f ms, p95 %.1f ms\n", debug.median, debug.p95);

    // A release bundle whose id differs from the installed one: the same
    // work plus the flush to disk before the swap.
    fs::path changedBundle = root / "bundle-changed";
    fs::copy(bundle, changedBundle, fs::copy_options::recursive);
    std::ofstream(changedBundle / "bundled.version", std::ios::trunc) << "0.0.1b1";
    mute();
    Figures release = measure(
        count, [] {}, [&] { ferro::AppUpdateManager(docs, changedBundle.string()).ensureAppExists(); });
    unmute();
    std::printf("changed release bundle install (extract, check, flush, swap): median %.1f ms, p95 %.1f ms\n",
                release.median, release.p95);

    // Updates: each round installs the other of two release versions over
    // the installed one, so every round replaces a whole installed tree
    // (the old tree's removal included where it is on the launch's path).
    fs::path nextBundles[2] = {root / "bundle-update-a", root / "bundle-update-b"};
    for (int i = 0; i < 2; ++i) {
        fs::copy(bundle, nextBundles[i], fs::copy_options::recursive);
        std::ofstream(nextBundles[i] / "bundled.version", std::ios::trunc) << "0.0.2-update" << i;
    }
    int round = 0;
    double removalMs = 0;
    mute();
    ferro::AppUpdateManager(docs, nextBundles[1].string()).ensureAppExists();
    Figures update = measure(
        count,
        [&] {
            // The replaced tree's removal runs after the swap, on a thread
            // of its own: timed apart, and done before the next round.
            const auto start = Clock::now();
            ferro::AppUpdateManager::waitForRemovals();
            removalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        },
        [&] {
            ferro::AppUpdateManager(docs, nextBundles[round % 2].string()).ensureAppExists();
            ++round;
        });
    ferro::AppUpdateManager::waitForRemovals();
    unmute();
    std::printf("update to a new release version over an installed app (extract, check, flush, swap): "
                "median %.1f ms, p95 %.1f ms; the old tree's removal left after it: %.1f ms a round\n",
                update.median, update.p95, removalMs / count);

    mute();
    ferro::PhpEnvironment::preparePhpEnvironment();
    ferro::ClassicRunner::artisan({"migrate", "--force"});
    Figures classic = measure(
        count, [] {},
        [] {
            ferro::ClassicRunner::request({"GET", "/", std::nullopt, std::nullopt, {}});
        });
    unmute();
    std::printf("classic per-request engine cycle, GET /: median %.1f ms, p95 %.1f ms\n", classic.median, classic.p95);
    ferro::AppUpdateManager::waitForRemovals();
    fs::remove_all(root);
    return 0;
}
