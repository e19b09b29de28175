// ferrovane [BUNDLE_DIR]: prepares the PHP environment, installs the app
// bundle's PHP application, boots it in the embedded engine (the persistent
// runtime, or one engine cycle per request in classic mode or when the
// persistent boot fails) and prints the raw HTTP answer of its start page.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app_paths.h"
#include "app_update_manager.h"
#include "console_log.h"
#include "debug_logger.h"
#include "ferrovane_app.h"
#include "persistent_runtime.h"
#include "php_environment.h"
#include "runtime_context.h"

namespace {

// Tells the runtimes where the installed app, the data folders and this
// launch's application key are. Runs before any runtime exists.
void fillRuntimeContext()
{
    using namespace ferro;
    RuntimeContext &context = RuntimeContext::shared();
    context.appId = AppPaths::appId();
    context.appPath = [] { return AppUpdateManager::shared().getAppPath(); };
    context.supportDir = [] { return AppPaths::supportDir(); };
    context.tempDir = [] { return AppPaths::tempDir(); };
    context.caPath = [] {
        return std::optional<std::string>(AppPaths::bundleResource("cacert", "pem").value_or("Path not found"));
    };
    context.appKey = [] { return PhpEnvironment::appKey(); };
}

} // namespace

int main(int argc, char **argv)
{
    using namespace ferro;
    if (argc > 1) {
        AppPaths::setBundleDir(argv[1]);
    }
    const std::string bundle = AppPaths::bundleDir();
    std::error_code ec;
    if (bundle.empty() || !std::filesystem::is_directory(bundle, ec)) {
        std::cerr << "ferrovane: no app bundle folder at '" << bundle << "'\n";
        return 2;
    }

    FerrovaneApp app; // runs the install's post-install commands
    fillRuntimeContext();
    DebugLogger::shared();
    PhpEnvironment::preparePhpEnvironment();

    AppUpdateManager &manager = AppUpdateManager::shared();
    const InstallStatus install = manager.ensureAppExists();
    if (!manager.hasRunnableApp()) {
        std::cerr << "ferrovane: no runnable app is installed from '" << bundle << "'\n";
        return 1;
    }

    if (!AppPaths::bundleResource("bundle_meta", "json")) {
        consoleLog("ℹ️ The app bundle has no bundle_meta.json: persistent runtime mode");
    }
    const std::string mode = FerrovaneApp::getRuntimeMode();
    consoleLog("[Ferrovane] Runtime mode: " + mode);

    const RequestData home{"GET", "/", std::nullopt, std::nullopt, {}};
    std::string reply;
    bool persistent = false;
    if (mode != "classic") {
        PersistentPHPRuntime &runtime = PersistentPHPRuntime::shared();
        runtime.executeOnPHPThreadSync([&] {
            if (!runtime.boot()) {
                return;
            }
            persistent = true;
            if (install == InstallStatus::Installed) {
                std::cerr << runtime.artisan("migrate --force");
            }
            reply = runtime.dispatch(home);
            runtime.shutdown();
        });
        if (!persistent) {
            consoleLog("⚠️ persistent boot failed, falling back to classic mode");
        }
    }
    if (!persistent) {
        reply = FerrovaneApp::laravel(home);
    }
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
    return reply.rfind("HTTP/", 0) == 0 ? 0 : 1;
}
