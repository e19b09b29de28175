#include "php_launch_environment.h"

#include <cstdlib>
#include <utility>

#include <filesystem>

#include "atomic_file.h"
#include "embed_layer.h"

namespace fs = std::filesystem;

namespace ferro {

PhpLaunchEnvironment PhpLaunchEnvironment::from(const RuntimeContext &context)
{
    const fs::path support = context.supportDir();
    const std::string app = context.appPath();
    PhpLaunchEnvironment environment;
    environment.phpIniPath = (support / "php.ini").string();
    environment.caPath = context.caPath().value_or("");
    environment.storagePath = (support / "storage").string();
    environment.viewCompiledPath = compiledViewsPath(support.string());
    environment.databasePath = (support / "database/database.sqlite").string();
    environment.tempDir = context.tempDir();
    environment.autoloaderPath = app + "/vendor/autoload.php";
    environment.bootstrapPath = app + "/bootstrap";
    environment.appKey = context.appKey();
    return environment;
}

std::string PhpLaunchEnvironment::compiledViewsPath(const std::string &supportDir)
{
    return (fs::path(supportDir) / "storage/framework/views").string();
}

std::vector<std::pair<std::string, std::string>> PhpLaunchEnvironment::variables() const
{
    std::vector<std::pair<std::string, std::string>> list = {
        {"PHPRC", phpIniPath},
        {"LARAVEL_STORAGE_PATH", storagePath},
        {"VIEW_COMPILED_PATH", viewCompiledPath},
        {"DB_DATABASE", databasePath},
        {"FERROVANE_TEMPDIR", tempDir},
        {"FERROVANE_PLATFORM", kPlatform},
        {"FERROVANE_RUNNING", kRunning},
        {"APP_URL", kAppUrl},
        {"ASSET_URL", kAssetUrl},
        {"REMOTE_ADDR", kRemoteAddr},
        {"COMPOSER_AUTOLOADER_PATH", autoloaderPath},
        {"LARAVEL_BOOTSTRAP_PATH", bootstrapPath},
    };
    if (appKey) {
        list.emplace_back("APP_KEY", *appKey);
    }
    return list;
}

std::string PhpLaunchEnvironment::phpIniText() const
{
    return "curl.cainfo=\"" + caPath + "\"\nopenssl.cafile=\"" + caPath + "\"";
}

void applyPhpLaunchEnvironment(const PhpLaunchEnvironment &environment)
{
    // The engine's launch table, not the process environment: this runs on
    // the boot thread while GLib, GTK and the GL driver read that one.
    for (const auto &[name, value] : environment.variables()) {
        embed_set_launch_env(name.c_str(), value.c_str());
    }
    // Without a terminal size, the console asks `stty` through proc_open;
    // the pipe's write end leaks into the web view's helper processes that
    // start at that moment, so the read never ends and the worker hangs.
    // A size given up front keeps the console off that road.
    for (const auto &[name, value] : {std::pair{"COLUMNS", "80"}, std::pair{"LINES", "24"}}) {
        if (!std::getenv(name)) {
            embed_set_launch_env(name, value);
        }
    }
}

bool writePhpIni(const PhpLaunchEnvironment &environment, std::string *error)
{
    const fs::path path = environment.phpIniPath;
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
    }
    if (ec) {
        if (error) {
            *error = path.parent_path().string() + ": " + ec.message();
        }
        return false;
    }
    return writeFileAtomically(path.string(), environment.phpIniText(), 0644, error);
}

} // namespace ferro
