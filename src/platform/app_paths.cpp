/*
 * Works out the folders the app reads and writes. A folder lookup tries an environment variable
 * first, then falls back to a default built from the home, temp or data folder. Several defaults
 * end in the app id, which comes from the bundle's metadata, so setBundleDir() has to run before a
 * path is asked for if that path is to follow it. Paths are worked out again on each call; only
 * the id is cached.
 */
#include "app_paths.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "bundle_meta.h"
#include "console_log.h"

#ifndef FERRO_APP_ID
#define FERRO_APP_ID "org.ferrovane.Notes"
#endif
#ifndef FERRO_DEFAULT_BUNDLE
#define FERRO_DEFAULT_BUNDLE ""
#endif

namespace fs = std::filesystem;

namespace ferro {

namespace {

std::mutex bundleMutex;
std::string bundleOverride;

std::optional<std::string> envPath(const char *name)
{
    const char *value = std::getenv(name);
    // A variable set to nothing counts as unset, so callers may use front() on the result.
    if (!value || !*value) {
        return std::nullopt;
    }
    return std::string(value);
}

std::string withoutTrailingSlash(std::string path)
{
    // Stops at one character so that "/" survives; "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

std::string AppPaths::appId()
{
    // Read once per bundle folder: every path below asks for it.
    static std::mutex idMutex;
    static std::optional<std::pair<std::string, std::string>> known; // bundle, id
    const std::string bundle = bundleDir();
    // Taken after bundleDir() has released its own mutex. readBundleMeta() and consoleLog() run
    // with idMutex held and so must not call appId(), which would lock it twice.
    std::lock_guard<std::mutex> lock(idMutex);
    if (known && known->first == bundle) {
        return known->second;
    }
    std::string id = FERRO_APP_ID;
    if (auto meta = readBundleMeta()) {
        auto entry = meta->find("app_id");
        if (entry != meta->end() && entry->is_string()) {
            const std::string declared = entry->get<std::string>();
            if (g_application_id_is_valid(declared.c_str())) {
                id = declared;
            } else {
                consoleLog("⚠️ bundle_meta.json: app_id '" + declared + "' is no application id; using " + id);
            }
        }
    }
    // The fallback is cached as well, so a bad id is not reported again until the bundle folder
    // changes; changed metadata in the same folder is not noticed.
    known = std::make_pair(bundle, id);
    return id;
}

std::string AppPaths::bundleDir()
{
    {
        std::lock_guard<std::mutex> lock(bundleMutex);
        if (!bundleOverride.empty()) {
            return bundleOverride;
        }
    }
    if (auto dir = envPath("FERROVANE_BUNDLE_DIR")) {
        return withoutTrailingSlash(*dir);
    }
    return withoutTrailingSlash(FERRO_DEFAULT_BUNDLE);
}

void AppPaths::setBundleDir(std::string path)
{
    // Absolute while the working folder is the one it was given in: the
    // desktop entry names it, and the app may change folder later.
    std::error_code ec;
    // An empty path clears the override, and bundleDir() goes back to the environment.
    // "/a/b/../c/" is stored as "/a/c"; if no absolute path can be made, the given one is kept.
    if (!path.empty()) {
        if (fs::path absolute = fs::absolute(path, ec); !ec) {
            path = absolute.lexically_normal().string();
        }
    }
    std::lock_guard<std::mutex> lock(bundleMutex);
    bundleOverride = withoutTrailingSlash(std::move(path));
}

std::string AppPaths::dataHome()
{
    // The XDG rule: a relative value is invalid and ignored.
    if (auto xdg = envPath("XDG_DATA_HOME"); xdg && xdg->front() == '/') {
        return withoutTrailingSlash(*xdg);
    }
    auto home = envPath("HOME");
    return withoutTrailingSlash(home ? *home : std::string(g_get_home_dir())) + "/.local/share";
}

std::string AppPaths::dataRoot()
{
    if (auto dir = envPath("FERROVANE_HOME")) {
        // The override is used as it stands, with no app id added. Documents and support folders
        // without overrides of their own land inside it.
        return withoutTrailingSlash(*dir);
    }
    return dataHome() + "/" + appId();
}

std::string AppPaths::documentsDir()
{
    if (auto dir = envPath("FERROVANE_DOCUMENTS_DIR")) {
        return withoutTrailingSlash(*dir);
    }
    return dataRoot() + "/Documents";
}

std::string AppPaths::supportDir()
{
    if (auto dir = envPath("FERROVANE_SUPPORT_DIR")) {
        return withoutTrailingSlash(*dir);
    }
    return dataRoot() + "/ApplicationSupport";
}

std::string AppPaths::tempDir()
{
    std::string dir;
    if (auto custom = envPath("FERROVANE_TMP_DIR")) {
        dir = withoutTrailingSlash(*custom);
    } else {
        dir = withoutTrailingSlash(g_get_tmp_dir()) + "/" + appId();
    }
    // Private to the user: the system temp folder is shared.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    return dir;
}

std::string AppPaths::cacheDir()
{
    if (auto dir = envPath("FERROVANE_CACHE_DIR")) {
        return withoutTrailingSlash(*dir);
    }
    if (auto xdg = envPath("XDG_CACHE_HOME"); xdg && xdg->front() == '/') {
        return withoutTrailingSlash(*xdg) + "/" + appId();
    }
    auto home = envPath("HOME");
    return withoutTrailingSlash(home ? *home : std::string(g_get_home_dir())) + "/.cache/" + appId();
}

std::optional<std::string> AppPaths::bundleResource(std::string_view name, std::string_view type)
{
    std::string bundle = bundleDir();
    if (bundle.empty()) {
        return std::nullopt;
    }
    std::string path = bundle + "/" + std::string(name) + "." + std::string(type);
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined counts as absent,
    // as does a folder of that name.
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    return path;
}

} // namespace ferro
