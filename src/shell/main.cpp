// ferrovane BUNDLE_DIR: installs the app bundle's PHP application, boots it in
// the embedded engine and prints the raw HTTP answer of its start page.
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "persistent_thread.h"
#include "zip_archive.h"

namespace fs = std::filesystem;

#ifndef FERRO_DEFAULT_BUNDLE
#define FERRO_DEFAULT_BUNDLE ""
#endif
#ifndef FERRO_APP_ID
#define FERRO_APP_ID "org.ferrovane.Notes"
#endif

static fs::path dataRoot()
{
    if (const char *home = std::getenv("FERROVANE_HOME"); home && *home) {
        return home;
    }
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return fs::path(xdg) / FERRO_APP_ID;
    }
    const char *home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".local/share" / FERRO_APP_ID;
}

static std::string randomKey()
{
    unsigned char bytes[32];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return {};
    }
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "base64:";
    for (std::size_t i = 0; i < sizeof bytes; i += 3) {
        unsigned v = bytes[i] << 16 | (i + 1 < sizeof bytes ? bytes[i + 1] << 8 : 0) |
                     (i + 2 < sizeof bytes ? bytes[i + 2] : 0);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < sizeof bytes ? table[(v >> 6) & 63] : '=';
        out += i + 2 < sizeof bytes ? table[v & 63] : '=';
    }
    return out;
}

int main(int argc, char **argv)
{
    fs::path bundle = argc > 1 ? argv[1] : FERRO_DEFAULT_BUNDLE;
    if (bundle.empty() || !fs::exists(bundle / "app.zip")) {
        std::cerr << "ferrovane: no app bundle at '" << bundle.string() << "' (expected a folder with app.zip)\n";
        return 2;
    }
    fs::path root = dataRoot();
    fs::path app = root / "Documents/app";
    fs::path support = root / "Application Support";
    std::error_code ec;
    fs::remove_all(app, ec);
    std::string error;
    if (!ferro::unzipArchive((bundle / "app.zip").string(), app.string(), &error)) {
        std::cerr << "ferrovane: cannot install the app: " << error << "\n";
        return 1;
    }
    for (const char *dir : {"storage", "storage/framework/views", "database", "storage/framework/cache",
                            "storage/framework/sessions", "storage/logs"}) {
        fs::create_directories(support / dir, ec);
    }
    fs::path database = support / "database/database.sqlite";
    if (!fs::exists(database)) {
        std::ofstream(database).close();
    }
    fs::path cacert = bundle / "cacert.pem";
    fs::path ini = support / "php.ini";
    std::ofstream(ini) << "curl.cainfo=\"" << (fs::exists(cacert) ? cacert.string() : "") << "\"\nopenssl.cafile=\""
                       << (fs::exists(cacert) ? cacert.string() : "") << "\"";

    setenv("PHPRC", ini.c_str(), 1);
    setenv("LARAVEL_STORAGE_PATH", (support / "storage").c_str(), 1);
    setenv("VIEW_COMPILED_PATH", (support / "storage/framework/views").c_str(), 1);
    setenv("DB_DATABASE", database.c_str(), 1);
    setenv("FERROVANE_TEMPDIR", fs::temp_directory_path().c_str(), 1);
    setenv("FERROVANE_PLATFORM", "ios", 1);
    setenv("REMOTE_ADDR", "0.0.0.0", 1);
    setenv("COMPOSER_AUTOLOADER_PATH", (app / "vendor/autoload.php").c_str(), 1);
    setenv("LARAVEL_BOOTSTRAP_PATH", (app / "bootstrap").c_str(), 1);
    if (!std::getenv("APP_KEY")) {
        setenv("APP_KEY", randomKey().c_str(), 1);
    }

    std::string bootstrap = (app / "vendor/ferrovane/mobile/bootstrap/ios/persistent.php").string();
    int rc = persistent_php_boot(bootstrap.c_str());
    if (rc != 0) {
        std::cerr << "ferrovane: boot failed (" << rc << "): " << persistent_php_boot_error() << "\n";
        return 1;
    }
    if (char *out = persistent_php_artisan("migrate --force")) {
        std::cerr << out;
        std::free(out);
    }
    std::string script = (app / "vendor/ferrovane/mobile/bootstrap/ios/ferro.php").string();
    std::size_t length = 0;
    ferro_dispatch_request request{};
    request.method = "GET";
    request.uri = "/";
    request.script_filename = script.c_str();
    char *reply = persistent_php_dispatch_ex(&request, &length);
    if (reply) {
        std::fwrite(reply, 1, length, stdout);
        std::fflush(stdout);
        std::free(reply);
    }
    persistent_php_shutdown();
    return reply ? 0 : 1;
}
