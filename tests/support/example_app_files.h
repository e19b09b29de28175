// The real example app's files in a sandbox of its own, for tests and
// benchmarks of every layer: the bundle's app.zip unpacked with the support
// folders and an empty database laid out (example_app.h boots it through
// the runtime layer), or, for tests of the embed layer below it, the
// environment its C entry points read pointed at them, booted and migrated.
// Free of GoogleTest; each step reports failure for the caller to assert.
// Needs FERRO_EXAMPLE_BUNDLE.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "malloc_text.h"
#include "persistent_thread.h"
#include "zip_extractor.h"

namespace ferro::test {

// A fixed application key, so no keyring is involved.
inline constexpr const char *kExampleAppKey = "base64:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Where a sandboxed example app lives.
struct ExampleAppDirs {
    std::filesystem::path app, support, temp;
};

// Unpacks the bundle's app into dirs.app and lays out the support folders
// Laravel writes to (plus 'extraSupportDirs') with an empty database file.
inline bool unpackExampleApp(const ExampleAppDirs &dirs, std::string *error,
                             std::initializer_list<const char *> extraSupportDirs = {})
{
    if (!ferro::extractZip(FERRO_EXAMPLE_BUNDLE "/app.zip", dirs.app.string(), error)) {
        return false;
    }
    for (const char *d : {"storage/framework/views", "storage/framework/cache", "storage/framework/sessions",
                          "storage/logs", "database"}) {
        std::filesystem::create_directories(dirs.support / d);
    }
    for (const char *d : extraSupportDirs) {
        std::filesystem::create_directories(dirs.support / d);
    }
    std::ofstream(dirs.support / "database/database.sqlite").close();
    return true;
}

// The example app under 'root' (its app in Documents/app, its support
// folders in support) on the embed layer's persistent runtime: unpacked,
// the environment persistent_php_boot reads pointed at it (folders, key,
// temp folder, php.ini), booted and migrated. False with the reason in
// 'error' (the unpacking's, the boot's or the migration's output).
inline bool bootEmbeddedExampleApp(const std::filesystem::path &root, std::string *error)
{
    const std::filesystem::path app = root / "Documents/app", support = root / "support";
    if (!unpackExampleApp({app, support, root}, error)) {
        return false;
    }
    setenv("LARAVEL_STORAGE_PATH", (support / "storage").c_str(), 1);
    setenv("VIEW_COMPILED_PATH", (support / "storage/framework/views").c_str(), 1);
    setenv("DB_DATABASE", (support / "database/database.sqlite").c_str(), 1);
    setenv("COMPOSER_AUTOLOADER_PATH", (app / "vendor/autoload.php").c_str(), 1);
    setenv("LARAVEL_BOOTSTRAP_PATH", (app / "bootstrap").c_str(), 1);
    setenv("FERROVANE_TEMPDIR", root.c_str(), 1);
    setenv("APP_KEY", kExampleAppKey, 1);
    setenv("PHPRC", (root / "php.ini").c_str(), 1);
    const std::string boot = (app / "vendor/ferrovane/mobile/bootstrap/ios/persistent.php").string();
    if (persistent_php_boot(boot.c_str()) != 0) {
        const char *why = persistent_php_boot_error();
        *error = "boot: " + std::string(why ? why : "");
        return false;
    }
    ferro::MallocText migrated(persistent_php_artisan("migrate --force"));
    const std::string out = migrated ? std::string(migrated.get()) : std::string();
    if (out.find("Migrat") == std::string::npos) {
        *error = "migrate: " + out;
        return false;
    }
    return true;
}

} // namespace ferro::test
