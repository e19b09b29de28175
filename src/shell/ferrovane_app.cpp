#include "ferrovane_app.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <thread>

#include "app_delegate.h"
#include "app_identity.h"
#include "app_paths.h"
#include "app_state.h"
#include "app_update_manager.h"
#include "async_executor.h"
#include "atomic_file.h"
#include "boot_planner.h"
#include "boot_state.h"
#include "bridge_registration.h"
#include "bridge_services.h"
#include "bundle_meta.h"
#include "companion_session.h"
#include "console_log.h"
#include "debug_logger.h"
#include "deep_link_router.h"
#include "element_bridge.h"
#include "element_services.h"
#include "env_values.h"
#include "ferro_ui_functions.h"
#include "hot_reload_coordinator.h"
#include "hot_reload_live.h"
#include "hot_reload_server.h"
#include "main_queue.h"
#include "navigation_coordinator.h"
#include "renderer_registration.h"
#include "ota_updater.h"
#include "perf_functions.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "php_environment.h"
#include "platform_start.h"
#include "plugin_registry.h"
#include "queue_worker.h"
#include "runtime_context.h"
#include "script_stop.h"
#include "start_failure.h"
#include "theme_tokens.h"
#include "toolkit_functions.h"
#include "ui_bridge.h"

namespace ferro {

namespace {

std::atomic<FerrovaneApp *> sharedApp{nullptr};

} // namespace

FerrovaneApp *FerrovaneApp::shared() { return sharedApp.load(); }

FerrovaneApp::FerrovaneApp()
{
    sharedApp.store(this);
    AppUpdateManager::setArtisanRunner(&FerrovaneApp::runArtisan);
}

FerrovaneApp::~FerrovaneApp()
{
    FerrovaneApp *self = this;
    if (sharedApp.compare_exchange_strong(self, nullptr)) {
        AppUpdateManager::setArtisanRunner(nullptr);
    }
}

// ---- start-up and boot sequence ---------------------------------------------------

namespace {

// A companion link hands every request and cookie to the host it names, so
// only a development bundle may switch to it. Known once the bundle has
// been looked at by the boot; false until then.
std::atomic<bool> g_debugBundle{false};

void log(const std::string &line) { DebugLogger::shared().log(line); }

std::string executablePath()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string("ferrovane");
}

// Makes the app a program of the desktop: an entry that starts the program on
// this bundle under the app's name and icon, and that claims the app's own
// link scheme, so that a click on a "<scheme>://..." link starts (or
// reaches) this app.
void registerDesktopEntry()
{
    const std::string scheme = AppIdentity::linkScheme();
    DeepLinkRouter &router = DeepLinkRouter::shared();
    // The installed app's .env may name the scheme only now (a bundle that
    // does not declare it).
    MainQueue::async([&router, scheme] { router.setLinkScheme(scheme); });
    std::error_code ec;
    const std::string bundle = std::filesystem::absolute(AppPaths::bundleDir(), ec).lexically_normal().string();
    const std::string folder = AppPaths::dataHome() + "/applications";
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + "/" + AppPaths::appId() + ".desktop";
    DesktopEntry entry{AppPaths::appId(), AppIdentity::name(), executablePath(), bundle, AppIdentity::desktopIcon(),
                       {scheme}};
    if (!writeFileAtomically(path, desktopEntryText(entry))) {
        consoleLog("⚠️ Could not write the desktop entry " + path);
    }
}

} // namespace

void FerrovaneApp::initialize()
{
    log("📱 FerrovaneApp.init() starting (minimal)");
    fillRuntimeContext();
    log("📱 FerrovaneApp.init() registering bridge functions");
    installToolkitBridgeFunctions();
    PerfFunctions::install();
    FerroUIThemeFunctions::setThemeApplier([](const nlohmann::json &theme) { FerroUITheme::shared().apply(theme); });
    // The root renderers, the element renderers and the chrome run as steps
    // of the bridge's registration, in its order.
    installRendererRegistration();
    registerBridgeFunctions();

    // One element-UI flag (the UI bridge's): the router reads and sets it,
    // and its false-to-true change replays a waiting deep link.
    ElementServices services;
    services.companionSessionActive = [] { return LarkWebViewSession::shared().isActive(); };
    services.replayPendingDeepLink = [] { DeepLinkRouter::shared().replayPendingDeepLink(); };
    services.resetNavigation = [] { NavigationCoordinator::shared().reset(); };
    PerfFunctions::installInteractionHooks(services);
    setElementServices(std::move(services));

    DeepLinkRouter::Hooks hooks;
    hooks.isElementUIActive = [] { return FerroUIBridge::shared().isActive(); };
    hooks.setElementUIActive = [](bool active) { FerroUIBridge::shared().setIsActive(active); };
    hooks.sendFerroEvent = [](const std::string &name, const std::string &payload) {
        FerroElementBridge::sendFerroEvent(name, payload);
    };
    hooks.startCompanion = [](const std::string &host, const std::string &port) {
        LarkWebViewSession::shared().start(host, port);
    };
    hooks.stopCompanion = [] { LarkWebViewSession::shared().stop(); };
    DeepLinkRouter::shared().setHooks(std::move(hooks));
    DeepLinkRouter::shared().setLinkScheme(AppIdentity::linkScheme());

    BridgeServices bridge;
    bridge.handleDeepLink = [](const std::string &url) { DeepLinkRouter::shared().handle(url); };
    setBridgeServices(std::move(bridge));

    LarkWebViewSession &lark = LarkWebViewSession::shared();
    lark.setStartAllowed([] { return g_debugBundle.load(); });
    lark.setLogSink([](const std::string &line) { log(line); });

    PlatformStart::Seam seam;
    seam.setElementUIActive = [](bool active) { FerroUIBridge::shared().setIsActive(active); };
    platformStart_ = std::make_shared<PlatformStart>(PersistentPHPRuntime::shared(), std::move(seam));

    log("📱 FerrovaneApp.init() completed (minimal)");
}

void FerrovaneApp::createStorageLink() { artisan({"storage:link"}); }

void FerrovaneApp::performDeferredInitialization(const std::function<void()> &launchLinksIn)
{
    log("[Ferrovane] Deferred initialization starting");

    log("[Ferrovane] preparePhpEnvironment START");
    PhpEnvironment::preparePhpEnvironment();
    log("[Ferrovane] preparePhpEnvironment DONE");
    if (auto keyFailure = PhpEnvironment::appKeyFailure()) {
        MainQueue::async([failure = *keyFailure] { BootState::shared().keyFailure = failure; });
    }

    // Finishes or undoes an update swap a crash interrupted, and lets the
    // install below try waiting update archives.
    OtaUpdater::shared().attach();
    AppUpdateManager &manager = AppUpdateManager::shared();
    // A persistent launch migrates in the runtime it boots anyway: the
    // install's own run (an engine started for it alone) would only do the
    // same first.
    const std::string mode = getRuntimeMode();
    manager.deferPostInstall(mode != "classic");
    log("[Ferrovane] ensureAppExists START");
    const InstallStatus installed = manager.ensureAppExists();
    const bool didExtract = installed == InstallStatus::Installed || installed == InstallStatus::Resumed;
    log(std::string("[Ferrovane] ensureAppExists DONE (didExtract=") + (didExtract ? "true" : "false") + ")");
    const bool runnable = manager.hasRunnableApp();
    if (installed == InstallStatus::Failed && !manager.installError().empty()) {
        log("❌ The app could not be installed: " + manager.installError());
    }
    if (!manager.postInstallError().empty()) {
        log("❌ The app's post-install commands failed: " + manager.postInstallError());
    }
    for (const std::string &why : OtaUpdater::shared().installFailures()) {
        log("❌ The update could not be installed: " + why);
    }
    if (!runnable) {
        log("❌ No runnable PHP app is installed from " + AppPaths::bundleDir());
    }
    const bool debugBundle = manager.wasDebugBundle();
    g_debugBundle.store(debugBundle);
    MainQueue::async([debugBundle] { BootState::shared().debugBundle = debugBundle; });
    registerDesktopEntry();
    if (!runnable) {
        // No runtime could start anything: the window says so at once.
        const std::string why = manager.installError().empty()
                                    ? "No runnable app is installed in " + manager.getAppPath()
                                    : manager.installError();
        const StartFailure::Cause cause = manager.installIncomplete() ? StartFailure::Cause::Incomplete
                                                                      : StartFailure::Cause::Install;
        MainQueue::async([why, cause] {
            BootState::shared().failStart({cause, why});
            AppState::shared().markReadyToLoad();
        });
        log("[Ferrovane] Deferred initialization stopped: there is no app to run");
        return;
    }

    if (embed_scripts_refused()) {
        // Ended while installing: booting PHP now would only hold the end up.
        log("[Ferrovane] Deferred initialization stopped: the app is ending");
        return;
    }
    log("[Ferrovane] Runtime mode: " + mode);
    PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
    booted_ = false;
    if (mode == "classic") {
        log("[Ferrovane] Classic mode configured — skipping persistent runtime boot");
        const ClassicRun link = runArtisan({"storage:link"});
        // The app's first engine cycle of this launch: a console run that
        // could not start the app is the reason given should the first
        // page fail.
        if (link.exitStatus != 0) {
            const std::string error = trimWhitespace(link.output);
            log("❌ PHP could not boot the app: " + (error.empty() ? std::string("no error text") : error));
            MainQueue::async([error] { BootState::shared().bootError = error; });
        }
    } else {
        log("[Ferrovane] PersistentPHPRuntime.boot() START");
        bool ok = false;
        runtime.executeOnPHPThreadSync([&] { ok = runtime.boot(); });
        booted_ = ok;
        log(std::string("[Ferrovane] PersistentPHPRuntime.boot() DONE, booted=") + (ok ? "true" : "false"));
        if (booted_) {
            // An update's own migrations, when they succeeded, have done this
            // launch's (and recorded it): a second run would only hold the
            // first page up.
            if (didExtract && manager.isMigrated()) {
                log("[Ferrovane] artisan migrate skipped (the update's migrations completed)");
            } else if (didExtract) {
                log("[Ferrovane] artisan migrate START (post-extraction)");
                std::string printed;
                runtime.executeOnPHPThreadSync([&] { printed = runtime.artisan("migrate --force"); });
                log("[Ferrovane] artisan migrate DONE");
                if (manager.postInstallPending()) {
                    finishPostInstall(printed);
                }
            }
            if (didExtract) {
                log("[Ferrovane] artisan storage:link START");
                runtime.executeOnPHPThreadSync([&] { runtime.artisan("storage:link"); });
                log("[Ferrovane] artisan storage:link DONE");
            } else {
                log("[Ferrovane] Skipping artisan commands — no extraction needed");
            }
            FerrovanePluginRegistry::shared().executeOnAppReady();
        } else {
            // Kept for the error page, should the first page fail in
            // classic mode too.
            std::string error(persistent_php_boot_error());
            error = trimWhitespace(error);
            log("❌ PHP could not boot the app: " + (error.empty() ? std::string("no error text") : error));
            MainQueue::async([error] { BootState::shared().bootError = error; });
            log("[Ferrovane] persistent boot failed, falling back to classic mode");
            if (manager.postInstallPending()) {
                std::string why;
                if (!manager.runMigrationsAndClearCaches(&why)) {
                    log("❌ The app's post-install commands failed: " + why);
                }
            }
            createStorageLink();
        }
    }

    if (launchLinksIn) {
        launchLinksIn();
    }
    const std::string startPath = getStartURL();
    const BootPlanner::Entry entry = BootPlanner::decide(DeepLinkRouter::shared().hasPendingURL(), startPath);
    if (entry == BootPlanner::Entry::webLegacy) {
        if (booted_) {
            warmRequestPath(startPath);
        }
        MainQueue::async([this] { webHandOver(); });
    } else {
        if (!platformStart_) {
            platformStart_ = std::make_shared<PlatformStart>();
        }
        MainQueue::async([this] { screenHandOver(); });
        platformStart_->startFerroSession(startPath);
        platformStart_->startFirstContentWatchdog();
    }
    MainQueue::async([] { FerrovanePluginRegistry::shared().executeOnAppLaunch(); });

    HotReloadCoordinator &coordinator = HotReloadCoordinator::shared();
    HotReloadServices reloads = liveHotReloadServices(&FerrovaneApp::getStartURL,
                                                      [](const std::vector<std::string> &args) {
                                                          if (FerrovaneApp *app = FerrovaneApp::shared()) {
                                                              (void)app->artisan(args);
                                                          }
                                                      });
    reloads.persistentMode = [persistent = mode != "classic"] { return persistent; };
    coordinator.setServices(std::move(reloads));
    coordinator.activate();
    if (HotReloadServer::wantedForLaunch(debugBundle)) {
        HotReloadServer::shared().start();
    } else {
        log("[Ferrovane] Hot reload server not started (release bundle; FERROVANE_HOT_RELOAD=1 starts it)");
    }

    if (booted_) {
        startBackgroundRuntimesAfterFirstPage();
    } else {
        log("[Ferrovane] Queue worker NOT started — persistent runtime boot failed");
    }
    log("[Ferrovane] Deferred initialization completed");
}

void FerrovaneApp::finishPostInstall(const std::string &migrateOutput)
{
    // The console front prints "ERROR: " (or the embed layer "Artisan error:
    // ") when the command threw; a run that names no migration is not taken
    // for a success either: unrecorded, the next launch migrates again.
    const bool threw = migrateOutput.rfind("ERROR: ", 0) == 0 || migrateOutput.find("\nERROR: ") != std::string::npos ||
                       migrateOutput.find("Artisan error: ") != std::string::npos;
    const bool migrated = migrateOutput.find("Nothing to migrate") != std::string::npos ||
                          migrateOutput.find("Migrated:") != std::string::npos;
    AppUpdateManager &manager = AppUpdateManager::shared();
    if (!threw && migrated) {
        manager.recordMigrated();
    } else {
        log("❌ The app's post-install commands failed: migrate --force: " +
            trimWhitespace(migrateOutput.substr(0, 400)));
    }
    // Views compiled by an earlier version must go before the first request.
    if (AppUpdateManager::hasCompiledViews()) {
        PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
        runtime.executeOnPHPThreadSync([&runtime] { runtime.artisan("view:clear"); });
        log("[Ferrovane] artisan view:clear DONE");
    }
}

void FerrovaneApp::warmRequestPath(const std::string &startPath)
{
    // The request path's classes, routes and views are compiled on their
    // first use: by a GET of the start page queued now, while the splash
    // shows and the web view starts its processes, rather than inside the
    // first page's own request, which queues behind it.
    RequestData warm{"GET", startPath, std::nullopt, std::nullopt, {}};
    if (const std::size_t q = startPath.find('?'); q != std::string::npos) {
        warm.uri = startPath.substr(0, q);
        warm.query = startPath.substr(q + 1);
    }
    PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
    runtime.executeOnPHPThreadAsync([&runtime, warm] {
        const std::string answer = runtime.dispatch(warm);
        log("[Ferrovane] request path warmed: " + answer.substr(0, answer.find("\r\n")));
    });
}

void FerrovaneApp::startBackgroundRuntimesAfterFirstPage()
{
    // Their engine contexts boot the app once each: after the first page has
    // been shown, so that the launch does not share the machine with them.
    auto start = [this] {
        std::lock_guard<std::mutex> lock(backgroundMutex_);
        if (backgroundStarted_ || backgroundStopped_) {
            return;
        }
        backgroundStarted_ = true;
        log("[Ferrovane] PHPQueueWorker.start() (deferred)");
        PHPQueueWorker::shared().start();
        log("[Ferrovane] AsyncTaskExecutor.start() (deferred)");
        AsyncTaskExecutor::shared().start();
    };
    MainQueue::async([start] {
        if (AppState::shared().isInitialized.get()) {
            std::thread(start).detach();
            return;
        }
        AppState::shared().isInitialized.observe([start](const bool &shown, const Animation &) {
            if (shown) {
                std::thread(start).detach();
            }
        });
    });
}

void FerrovaneApp::webHandOver()
{
    consoleLog("TRACE[15]: markPhpReady + markReadyToLoad + markInitialized on main thread");
    DeepLinkRouter::shared().markPhpReady();
    // The splash stays over the web layer until its first page has been
    // shown (the web view marks the app initialised then), so the window
    // never shows an empty web view.
    AppState::shared().markReadyToLoad();
}

void FerrovaneApp::screenHandOver()
{
    consoleLog("TRACE[15]: ferro-direct boot — WebView withheld");
    BootState::shared().webViewAllowed.set(false);
    DeepLinkRouter::shared().markPhpReady();
    AppState::shared().markReadyToLoad();
}

void FerrovaneApp::shutdown()
{
    // A platform screen's request runs PHP's event loop (see below): asked
    // to leave it before anything else stops, so that it ends as the screen
    // would, well within the exit deadline; stopping the background
    // runtimes can wait for a slot's boot first.
    const bool screenShown = FerroUIBridge::shared().isActive();
    if (screenShown) {
        FerroUIBridge::sendHotReloadEvent();
    }
    {
        // A start still to come (the first page never showed) stays away.
        std::lock_guard<std::mutex> lock(backgroundMutex_);
        backgroundStopped_ = true;
    }
    PHPQueueWorker::shared().stopAndWait();
    AsyncTaskExecutor::shared().stop();
    PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
    // A platform screen's request runs PHP's event loop on the runtime's
    // queue for as long as the screen shows, so the shutdown queued behind it
    // would wait for ever. The hot-reload event asks PHP to leave that loop,
    // as it does before a reload: sent at once while a screen shows (above),
    // then every half second until the queue reaches the shutdown (a loop
    // reached from a web page, or one that only starts meanwhile, leaves too).
    std::atomic<bool> reached{false};
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    runtime.executeOnPHPThreadAsync([&] {
        reached.store(true);
        if (runtime.isBooted()) {
            runtime.shutdown();
        }
        done.set_value();
    });
    bool ask = false;
    for (;;) {
        if (ask && !reached.load()) {
            FerroUIBridge::sendHotReloadEvent();
        }
        if (finished.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready) {
            break;
        }
        ask = true;
    }
}

// ---- classic runners, runtime mode and start path -----------------------------------

std::string FerrovaneApp::laravel(const RequestData &request) { return ClassicRunner::request(request).output; }

std::string FerrovaneApp::artisan(const std::vector<std::string> &additionalArgs)
{
    return ClassicRunner::artisan(additionalArgs).output;
}

ClassicRun FerrovaneApp::runArtisan(const std::vector<std::string> &additionalArgs)
{
    return ClassicRunner::artisan(additionalArgs);
}

std::string FerrovaneApp::getRuntimeMode()
{
    if (auto meta = readBundleMeta()) {
        auto mode = meta->find("runtime_mode");
        if (mode != meta->end() && mode->is_string()) {
            return mode->get<std::string>();
        }
    }
    return "persistent";
}

std::string FerrovaneApp::getStartURL()
{
    const std::string envPath = AppUpdateManager::shared().getAppPath() + "/.env";
    std::error_code ec;
    if (!std::filesystem::exists(envPath, ec)) {
        DebugLogger::shared().log("⚙️ No .env file found, using default start URL");
        return "/";
    }
    const auto content = readTextFile(envPath);
    return startURLFromEnvText(content ? &*content : nullptr);
}

std::string FerrovaneApp::startURLFromEnvText(const std::string *envText)
{
    auto fallback = [] {
        DebugLogger::shared().log("⚙️ No FERROVANE_START_URL found, using default: /");
        return std::string("/");
    };
    if (!envText) {
        return fallback();
    }
    // \s crosses line breaks on purpose: an empty value takes the next line.
    static const std::regex key(R"(FERROVANE_START_URL\s*=\s*([^\r\n]+))");
    std::smatch match;
    if (!std::regex_search(*envText, match, key)) {
        return fallback();
    }
    std::string value = match[1].str();
    auto trim = [&value](const char *set) {
        const auto first = value.find_first_not_of(set);
        if (first == std::string::npos) {
            value.clear();
            return;
        }
        value = value.substr(first, value.find_last_not_of(set) - first + 1);
    };
    trim(" \t");
    trim("\"'");
    if (value.empty()) {
        return fallback();
    }
    if (value.front() != '/') {
        value.insert(value.begin(), '/');
    }
    DebugLogger::shared().log("⚙️ Found start URL in .env: " + value);
    return value;
}

void FerrovaneApp::fillRuntimeContext()
{
    RuntimeContext &context = RuntimeContext::shared();
    context.appPath = [] { return AppUpdateManager::shared().getAppPath(); };
    PhpEnvironment::fillLaunchContext(context);
}

} // namespace ferro
