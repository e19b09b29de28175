// What PHP finds in the process environment and in php.ini when an engine
// starts: one record, filled from the runtime context, that the app's launch
// preparation and the persistent runtime's boot both apply. It goes to the
// engine's launch environment (every PHP context reads it), never to the
// process environment; apply it only while no PHP thread runs (before the
// first boot, or with the engine down).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime_context.h"

namespace ferro {

struct PhpLaunchEnvironment {
    // The values every request sees whatever the app: the origin the web
    // view loads from, its asset prefix, the platform name PHP branches on.
    static constexpr const char *kPlatform = "ios";
    static constexpr const char *kRunning = "true";
    static constexpr const char *kAppUrl = "php://127.0.0.1";
    static constexpr const char *kAssetUrl = "php://127.0.0.1/_assets/";
    static constexpr const char *kRemoteAddr = "0.0.0.0";

    std::string phpIniPath;            // PHPRC: <support>/php.ini
    std::string caPath;                // curl's and OpenSSL's CA file, as php.ini names it
    std::string storagePath;           // LARAVEL_STORAGE_PATH
    std::string viewCompiledPath;      // VIEW_COMPILED_PATH (compiledViewsPath)
    std::string databasePath;          // DB_DATABASE
    std::string tempDir;               // FERROVANE_TEMPDIR
    std::string autoloaderPath;        // COMPOSER_AUTOLOADER_PATH
    std::string bootstrapPath;         // LARAVEL_BOOTSTRAP_PATH
    std::optional<std::string> appKey; // APP_KEY; none leaves the variable as it is

    static PhpLaunchEnvironment from(const RuntimeContext &context);
    // Where every engine compiles the app's views, under the support folder.
    static std::string compiledViewsPath(const std::string &supportDir);

    // Name and value of every variable, APP_KEY only when there is a key.
    std::vector<std::pair<std::string, std::string>> variables() const;
    // php.ini's whole text.
    std::string phpIniText() const;
};

// Sets every variable of 'environment' in the engine's launch environment.
void applyPhpLaunchEnvironment(const PhpLaunchEnvironment &environment);

// Writes php.ini whole (its folder created first); false with the reason in
// 'error' when it could not be written. PHP then reads whatever copy is there.
bool writePhpIni(const PhpLaunchEnvironment &environment, std::string *error = nullptr);

} // namespace ferro
