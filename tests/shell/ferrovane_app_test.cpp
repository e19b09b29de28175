// The app's boot sequence on the real example bundle, each launch in a
// process of its own (as a launch of the app is) with the main thread
// running the main queue: a fresh persistent-mode launch, a fresh
// classic-mode launch, and a relaunch whose persistent boot breaks. Checked
// through the debug log file, the database, the installed folder, the state
// handed to the main thread and a page served afterwards.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "program_runner.h"
#include "app_paths.h"
#include "app_state.h"
#include "boot_state.h"
#include "debug_logger.h"
#include "ferrovane_app.h"
#include "persistent_runtime.h"
#include "queue_worker.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

const fs::path g_root = [] {
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-entry");
    fs::create_directories(dir);
    return dir;
}();

using ferro::test::readFile;
using ferro::test::writeFile;

// A copy of the example bundle with its own bundle_meta.json.
fs::path bundleWithMeta(const std::string &name, const std::string &meta)
{
    fs::path copy = g_root / name;
    fs::remove_all(copy);
    fs::copy(FERRO_EXAMPLE_BUNDLE, copy, fs::copy_options::recursive);
    writeFile(copy / "bundle_meta.json", meta);
    return copy;
}

// The child: the app's start-up, the boot on a thread of its own while this
// thread runs the main queue, then one page through whichever runtime the
// boot left serving. Reports on stdout as "@@ key=value" lines.
[[noreturn]] void launchChild(const fs::path &home, const fs::path &bundle)
{
    setenv("FERROVANE_HOME", home.c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (home / "tmp").c_str(), 1);
    AppPaths::setBundleDir(bundle.string());
    FerrovaneApp app;
    app.initialize();
    std::atomic<bool> bootDone{false};
    std::thread boot([&] {
        app.performDeferredInitialization();
        bootDone.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!(bootDone.load() && AppState::shared().isReadyToLoad.get()) &&
           std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    boot.join();
    for (int i = 0; i < 20; ++i) { // the launch hooks queued after the hand-over
        g_main_context_iteration(nullptr, FALSE);
    }
    // The queue worker starts once the first page has been shown, as the web
    // view marks it.
    const bool workerBeforePage = PHPQueueWorker::shared().isRunning();
    const bool initializedByBoot = AppState::shared().isInitialized.get();
    AppState::shared().markInitialized();
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.persistentBooted() && !PHPQueueWorker::shared().isRunning() &&
           std::chrono::steady_clock::now() < started) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const RequestData home_page{"GET", "/", std::nullopt, std::nullopt, {}};
    std::string page;
    if (app.persistentBooted()) {
        PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
        runtime.executeOnPHPThreadSync([&] { page = runtime.dispatch(home_page); });
    } else {
        page = FerrovaneApp::laravel(home_page);
    }
    const char *console = std::getenv("APP_RUNNING_IN_CONSOLE");
    std::printf("\n@@ ready=%d\n@@ initialized=%d\n@@ webViewAllowed=%d\n@@ booted=%d\n@@ console=%s\n",
                AppState::shared().isReadyToLoad.get(), initializedByBoot, BootState::shared().webViewAllowed.get(),
                app.persistentBooted(), console ? console : "<unset>");
    std::printf("@@ status=%s\n@@ notes=%d\n", page.substr(0, page.find("\r\n")).c_str(),
                page.find("<title>Notes</title>") != std::string::npos);
    std::printf("@@ workerBeforePage=%d\n@@ workerAfterPage=%d\n", workerBeforePage,
                PHPQueueWorker::shared().isRunning());
    std::fflush(stdout);
    app.shutdown();
    std::fflush(stdout);
    _exit(0); // the engine's detached threads stay to the end
}

struct LaunchResult {
    int exitCode = -1;
    std::string output;
    std::string debugLog;

    std::string value(const std::string &key) const
    {
        const std::string marker = "@@ " + key + "=";
        auto at = output.rfind(marker);
        if (at == std::string::npos) {
            return "<missing>";
        }
        at += marker.size();
        return output.substr(at, output.find('\n', at) - at);
    }
};

LaunchResult launch(const fs::path &home, const fs::path &bundle)
{
    const ferro::test::ProgramRun run = ferro::test::runInChild([&] { launchChild(home, bundle); });
    LaunchResult result;
    result.exitCode = run.exitCode;
    result.output = run.output;
    result.debugLog = readFile(home / "ApplicationSupport/ferrovane_debug.log");
    return result;
}

using ferro::test::inOrder;

const std::vector<std::string> kStart = {
    "=== NEW APP SESSION ===",
    "📱 FerrovaneApp.init() starting (minimal)",
    "📱 FerrovaneApp.init() registering bridge functions",
    "📱 FerrovaneApp.init() completed (minimal)",
    "[Ferrovane] Deferred initialization starting",
    "[Ferrovane] preparePhpEnvironment START",
    "[Ferrovane] preparePhpEnvironment DONE",
    "[Ferrovane] ensureAppExists START",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(AppEntry, FreshPersistentLaunchMigratesThroughTheRuntimeAndStartsTheServices)
{
    ASSERT_TRUE(std::getenv("FERRO_SECRET_SERVICE")) << "run through with-secret-service.sh (ctest does)";
    const fs::path home = g_root / "persistent";
    // The example's own bundle_meta.json: persistent, entry_mode "web".
    LaunchResult r = launch(home, FERRO_EXAMPLE_BUNDLE);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(inOrder(r.debugLog, concat(kStart, {
                                                       "[Ferrovane] ensureAppExists DONE (didExtract=true)",
                                                       "[Ferrovane] Runtime mode: persistent",
                                                       "[Ferrovane] PersistentPHPRuntime.boot() START",
                                                       "[Ferrovane] PersistentPHPRuntime.boot() DONE, booted=true",
                                                       "[Ferrovane] artisan migrate START (post-extraction)",
                                                       "[Ferrovane] artisan migrate DONE",
                                                       "[Ferrovane] artisan storage:link START",
                                                       "[Ferrovane] artisan storage:link DONE",
                                                       "⚙️ Found start URL in .env: /",
                                                       "[Ferrovane] Deferred initialization completed",
                                                       "[Ferrovane] PHPQueueWorker.start() (deferred)",
                                                       "[Ferrovane] AsyncTaskExecutor.start() (deferred)",
                                                   })));
    // The start page's request ran once on the runtime before the web view
    // asked for it.
    EXPECT_TRUE(inOrder(r.debugLog, {"[Ferrovane] PersistentPHPRuntime.boot() DONE, booted=true",
                                     "[Ferrovane] request path warmed: HTTP/1.1 200 OK"}));
    EXPECT_EQ(r.debugLog.find("Classic mode"), std::string::npos);
    EXPECT_EQ(r.debugLog.find("Queue worker NOT started"), std::string::npos);
    // One migration in all (the runtime's, recorded), no classic engine for
    // the install's post-install commands, and no view:clear over the fresh
    // data folder's empty compiled views.
    EXPECT_EQ(r.output.find("Running `php artisan migrate--force`..."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Running `php artisan view:clear`..."), std::string::npos) << r.output;
    EXPECT_EQ(r.debugLog.find("artisan view:clear DONE"), std::string::npos) << r.debugLog;
    EXPECT_EQ(r.debugLog.find("post-install commands failed"), std::string::npos) << r.debugLog;
    EXPECT_EQ(readFile(home / "Documents/app/migrated.version"), readFile(home / "Documents/app/installed.version"));
    // The plan (entry_mode "web"), then the web hand-over on the main thread,
    // then the launch hooks; the worker really ran.
    EXPECT_TRUE(inOrder(r.output, {"[BootPlanner] entry_mode=web — forcing legacy WebView boot",
                                   "TRACE[15]: markPhpReady + markReadyToLoad + markInitialized on main thread",
                                   "FerrovanePluginRegistry: Executing 0 onAppLaunch callbacks"}));
    EXPECT_TRUE(inOrder(
        r.output, {"FerrovanePluginRegistry: Executing 0 onAppReady callbacks", "PHPQueueWorker: boot complete"}));
    EXPECT_EQ(r.value("ready"), "1");
    EXPECT_EQ(r.value("webViewAllowed"), "1");
    EXPECT_EQ(r.value("initialized"), "0") << "the splash waits for the first shown page";
    EXPECT_EQ(r.value("workerBeforePage"), "0") << "the worker waits for the first shown page";
    EXPECT_EQ(r.value("workerAfterPage"), "1");
    EXPECT_EQ(r.value("booted"), "1");
    EXPECT_EQ(r.value("status"), "HTTP/1.1 200 OK");
    EXPECT_EQ(r.value("notes"), "1");
    EXPECT_EQ(r.value("console"), "<unset>");

    const std::string names = ferro::test::appTables(home);
    EXPECT_NE(names.find("migrations"), std::string::npos) << names;
    EXPECT_NE(names.find("notes"), std::string::npos) << names;
    EXPECT_TRUE(fs::is_symlink(home / "Documents/app/public/storage"));
    // The desktop is told which links belong to the app.
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(dataHome);
    const std::string entry = readFile(fs::path(dataHome) / "applications" / (AppPaths::appId() + ".desktop"));
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/ferro;"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Name=Notes"), std::string::npos) << entry;
}

TEST(AppEntry, FreshClassicLaunchSkipsThePersistentRuntimeAndStillServes)
{
    const fs::path home = g_root / "classic";
    const fs::path bundle = bundleWithMeta("bundle-classic", R"({"runtime_mode": "classic", "entry_mode": "web"})");
    LaunchResult r = launch(home, bundle);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(
        inOrder(r.debugLog, concat(kStart, {
                                               "[Ferrovane] ensureAppExists DONE (didExtract=true)",
                                               "[Ferrovane] Runtime mode: classic",
                                               "[Ferrovane] Classic mode configured — skipping persistent runtime boot",
                                               "⚙️ Found start URL in .env: /",
                                               "[Ferrovane] Queue worker NOT started — persistent runtime boot failed",
                                               "[Ferrovane] Deferred initialization completed",
                                           })));
    for (const char *never : {"PersistentPHPRuntime.boot()", "artisan migrate START", "PHPQueueWorker.start()"}) {
        EXPECT_EQ(r.debugLog.find(never), std::string::npos) << never;
    }
    EXPECT_EQ(r.output.find("onAppReady"), std::string::npos) << "no app-ready hooks in classic mode";
    // The install's migrate, then storage:link, both through the classic runner.
    EXPECT_TRUE(inOrder(r.output, {"Running `php artisan migrate--force`...", "Running `php artisan storage:link`...",
                                   "[BootPlanner] entry_mode=web", "TRACE[15]: markPhpReady"}));
    EXPECT_TRUE(fs::is_symlink(home / "Documents/app/public/storage"));
    const std::string names = ferro::test::appTables(home);
    EXPECT_NE(names.find("notes"), std::string::npos) << names;
    EXPECT_EQ(r.value("booted"), "0");
    EXPECT_EQ(r.value("ready"), "1");
    EXPECT_EQ(r.value("status"), "HTTP/1.1 200 OK");
    EXPECT_EQ(r.value("notes"), "1");
}

TEST(AppEntry, APlatformScreenPlanWithholdsTheWebViewAndRequestsTheStartPath)
{
    const fs::path home = g_root / "ferro-direct";
    const fs::path bundle = bundleWithMeta("bundle-direct", R"({"ferro_routes": ["/"]})");
    LaunchResult r = launch(home, bundle);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The hand-over (main queue) and the request (runtime queue) run side by
    // side after the plan; PHP's plain page neither switches nor hands over.
    EXPECT_TRUE(inOrder(r.output, {"[BootPlanner] Boot plan for /: FERRO_DIRECT (1 ferro patterns)",
                                   "TRACE[15]: ferro-direct boot — WebView withheld"}));
    EXPECT_TRUE(inOrder(r.output, {"[BootPlanner] Boot plan for /: FERRO_DIRECT (1 ferro patterns)",
                                   "[FerroBoot] 🚀 Direct ferro dispatch: /",
                                   "[FerroBoot] Ferro session exited: status=200 location=nil"}));
    EXPECT_EQ(r.output.find("EXIT_WEB"), std::string::npos);
    EXPECT_EQ(r.value("ready"), "1");
    EXPECT_EQ(r.value("webViewAllowed"), "0");
    EXPECT_EQ(r.value("initialized"), "0") << "the splash stays until content, a redirect or the watchdog";
}

TEST(AppEntry, ABrokenPersistentBootFallsBackToClassicModeAndTheAppStillServes)
{
    const fs::path home = g_root / "persistent"; // installed by the first test
    ASSERT_TRUE(fs::exists(home / "Documents/app/installed.version")) << "needs the fresh persistent launch first";
    const fs::path script = home / "Documents/app/vendor/ferrovane/mobile/bootstrap/ios/persistent.php";
    ASSERT_TRUE(fs::exists(script));
    writeFile(script, "<?php\nthrow new RuntimeException('broken persistent bootstrap');\n");

    LaunchResult r = launch(home, FERRO_EXAMPLE_BUNDLE);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(inOrder(r.debugLog, {
                                        "=== NEW APP SESSION ===",
                                        "[Ferrovane] ensureAppExists DONE (didExtract=false)",
                                        "[Ferrovane] Runtime mode: persistent",
                                        "[Ferrovane] PersistentPHPRuntime.boot() DONE, booted=false",
                                        "[Ferrovane] persistent boot failed, falling back to classic mode",
                                        "[Ferrovane] Queue worker NOT started — persistent runtime boot failed",
                                        "[Ferrovane] Deferred initialization completed",
                                    }));
    const std::string session = r.debugLog.substr(r.debugLog.rfind("=== NEW APP SESSION ==="));
    EXPECT_EQ(session.find("Skipping artisan commands"), std::string::npos);
    EXPECT_TRUE(inOrder(r.output, {"Running `php artisan storage:link`...", "TRACE[15]: markPhpReady"}));
    EXPECT_EQ(r.value("booted"), "0");
    EXPECT_EQ(r.value("ready"), "1");
    // The page comes from one whole engine cycle, outside console mode.
    EXPECT_EQ(r.value("status"), "HTTP/1.1 200 OK");
    EXPECT_EQ(r.value("notes"), "1");
    EXPECT_EQ(r.value("console"), "<unset>");
}
