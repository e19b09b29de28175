#include "app_update_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "app_paths.h"
#include "atomic_file.h"
#include "classic_runner.h"
#include "console_log.h"
#include "env_values.h"
#include "php_launch_environment.h"
#include "zip_archive.h"
#include "zip_extractor.h"

namespace fs = std::filesystem;

namespace ferro {

namespace {

std::atomic<AppUpdateManager::ArtisanRunner> g_artisanRunner{nullptr};

std::optional<std::string> readText(const std::string &path, std::string *error)
{
    auto bytes = readTextFile(path, error);
    if (bytes && !g_utf8_validate(bytes->data(), static_cast<gssize>(bytes->size()), nullptr)) {
        if (error) {
            *error = path + ": not UTF-8 text";
        }
        return std::nullopt;
    }
    return bytes;
}

bool isUtf8(const std::string &bytes)
{
    return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

// Folders set aside for removal: "<Documents>/.app.removing-<pid>-<n>".
constexpr const char *kRemovingPrefix = ".app.removing-";

// Removes 'name' under the folder 'parent' as rm -rf does: through
// directory descriptors, one unlinkat per entry and no path lookups (the
// path-based walk costs several system calls per file). Errors are left.
void removeTreeAt(int parent, const char *name)
{
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    if (DIR *dir = ::fdopendir(fd)) {
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            if (entry->d_type == DT_DIR) {
                removeTreeAt(fd, entry->d_name);
            } else if (::unlinkat(fd, entry->d_name, 0) != 0 && errno == EISDIR) {
                removeTreeAt(fd, entry->d_name); // a file system that gives no entry types
            }
        }
        ::closedir(dir); // closes fd
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// The removals running on threads of their own, so that tests and
// benchmarks can wait for them; never destroyed (a removal may outlive
// main).
struct Removals {
    std::mutex mutex;
    std::condition_variable done;
    std::set<std::string> running;
};
Removals &removals()
{
    static Removals *state = new Removals;
    return *state;
}

// Removes 'path' on a thread of low priority; a removal cut short (the
// process ended) is taken up by the next manager over the folder.
void removeInBackground(const std::string &path)
{
    Removals &state = removals();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.running.insert(path).second) {
            return;
        }
    }
    std::thread([path, &state] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        removeTreeAt(AT_FDCWD, path.c_str());
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.running.erase(path);
        }
        state.done.notify_all();
    }).detach();
}

// Renames 'path' (an old install) to a removal name
// beside it and removes it off the caller's path; removed at once where it
// cannot be renamed.
void setAsideForRemoval(const std::string &documents, const std::string &path)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        return;
    }
    static std::atomic<unsigned> counter{0};
    const std::string aside = documents + "/" + kRemovingPrefix + std::to_string(::getpid()) + "-" +
                              std::to_string(counter.fetch_add(1)) + "-" + std::to_string(g_get_monotonic_time());
    fs::rename(path, aside, ec);
    if (ec) {
        removeTreeAt(AT_FDCWD, path.c_str());
        return;
    }
    removeInBackground(aside);
}

constexpr unsigned kInstallWriters = 4;

void syncDirectory(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void AppUpdateManager::waitForRemovals()
{
    Removals &state = removals();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.done.wait(lock, [&state] { return state.running.empty(); });
}

AppUpdateManager &AppUpdateManager::shared()
{
    static AppUpdateManager *manager = new AppUpdateManager(AppPaths::documentsDir(), AppPaths::bundleDir());
    return *manager;
}

AppUpdateManager::AppUpdateManager(std::string documentsPath, std::string bundlePath)
    : documentsPath_(std::move(documentsPath)), bundlePath_(std::move(bundlePath)), appPath_(documentsPath_ + "/app"),
      updatesPath_(documentsPath_ + "/updates"), stagingPath_(documentsPath_ + "/.app.staging"),
      previousPath_(documentsPath_ + "/.app.previous")
{
    std::error_code ec;
    // A crash between the two renames of a swap leaves the old install
    // aside and no app: put it back.
    if (!fs::exists(appPath_, ec) && fs::is_directory(previousPath_, ec)) {
        fs::rename(previousPath_, appPath_, ec);
    }
    fs::create_directories(appPath_, ec);
    fs::create_directories(updatesPath_, ec);
    // Old installs whose removal an earlier launch did not finish.
    for (fs::directory_iterator it(documentsPath_, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(kRemovingPrefix, 0) == 0) {
            removeInBackground(it->path().string());
        }
    }
}

void AppUpdateManager::setPendingUpdateInstaller(std::function<bool()> installer)
{
    pendingUpdateInstaller_ = std::move(installer);
}

void AppUpdateManager::setBackupRestorer(std::function<bool()> restorer) { backupRestorer_ = std::move(restorer); }

std::optional<std::string> AppUpdateManager::bundleResource(const char *name, const char *type) const
{
    if (bundlePath_.empty()) {
        return std::nullopt;
    }
    std::string path = bundlePath_ + "/" + name + "." + type;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    return path;
}

// ---- the launch-time decision ---------------------------------------------------

InstallStatus AppUpdateManager::ensureAppExists()
{
    consoleLog("📦 AppUpdateManager.ensureAppExists() starting");
    InstallStatus status = InstallStatus::Unchanged;
    bool extract = !hasApp() || shouldUpdateFromBundle();
    const bool debug = isDebugBundle();
    debugBundle_ = debug;
    if (extract) {
        // A DEBUG bundle is extracted again at every launch, so its install
        // need not survive a crash: no flush to disk before the swap.
        status = copyBundledApp(!debug);
    }
    if (debug) {
        consoleLog("🚧 DEBUG bundle: skipping pending OTA apply so local changes show");
    } else if (pendingUpdateInstaller_ && pendingUpdateInstaller_()) {
        status = InstallStatus::Installed;
    }
    if (!hasRunnableApp() && hasInstallRecord()) {
        // Files lost, or an update installed before updates were checked
        // for every script: the app would fail at every launch.
        consoleLog("⚠️ The installed app cannot run: its bootstrap scripts are missing");
        if (backupRestorer_ && backupRestorer_()) {
            consoleLog("♻️ Restored the update backup in place of the app that cannot run");
        } else if (!extract) {
            consoleLog("📦 Falling back to the bundled app");
            status = copyBundledApp(!debug);
        }
    }
    bool runnable = hasRunnableApp();
    // Without the app object's artisan runner nothing can migrate; the
    // record stays missing for a launch that has one.
    if (status != InstallStatus::Installed && runnable && hasInstallRecord() && !isMigrated() &&
        g_artisanRunner.load()) {
        // A launch ended (killed, crashed) before the install's migrations
        // succeeded; without them every page fails on missing tables.
        consoleLog("🔄 The installed app's migrations did not complete; running them again");
        if (deferPostInstall_) {
            postInstallPending_ = true;
        } else {
            runMigrationsAndClearCaches(&postInstallError_);
        }
        if (status == InstallStatus::Unchanged) {
            status = InstallStatus::Resumed;
        }
    }
    std::string didExtract = status == InstallStatus::Installed || status == InstallStatus::Resumed ? "true" : "false";
    if (status == InstallStatus::Failed && runnable) {
        consoleLog("⚠️ The bundled app could not be installed; keeping the installed app");
    }
    if (runnable) {
        consoleLog("✅ App is ready (didExtract=" + didExtract + ")");
    } else {
        consoleLog("❌ No runnable app is installed (didExtract=" + didExtract + ")");
    }
    return status;
}

bool AppUpdateManager::hasInstallRecord() const
{
    std::error_code ec;
    return fs::exists(appPath_ + "/" + kInstalledName, ec);
}

bool AppUpdateManager::isMigrated() const
{
    auto installed = readTextFile(appPath_ + "/" + kInstalledName);
    auto migrated = readTextFile(appPath_ + "/" + kMigratedName);
    return installed && migrated && trimWhitespace(*installed) == trimWhitespace(*migrated);
}

bool AppUpdateManager::hasApp() const
{
    std::error_code ec;
    bool exists = fs::exists(appPath_ + "/installed.version", ec);
    consoleLog(exists ? "📦 An app bundle has already been extracted" : "📦 No app bundle extracted!");
    return exists;
}

bool AppUpdateManager::hasRunnableApp() const { return hasBootstrapScripts(appPath_); }

bool AppUpdateManager::hasBootstrapScripts(const std::string &folder)
{
    std::error_code ec;
    for (const char *script : kBootstrapScripts) {
        if (!fs::is_regular_file(folder + "/" + script, ec)) {
            return false;
        }
    }
    return true;
}

InstallStatus AppUpdateManager::copyBundledApp(bool durable)
{
    consoleLog("📦 Extracting bundled app to documents directory...");
    installError_.clear();
    installIncomplete_ = false;
    auto archive = bundleResource("app", "zip");
    if (!archive) {
        consoleLog("❌ No bundled app.zip found");
        installError_ = "No bundled app.zip found in " + bundlePath_;
        return InstallStatus::Failed;
    }
    std::error_code ec;
    std::string error;
    auto failed = [&](const std::string &why) {
        consoleLog("❌ Failed to extract bundled app: " + why);
        installError_ = "Failed to extract bundled app: " + why;
        // At once: a failed install leaves nothing behind.
        removeTreeAt(AT_FDCWD, stagingPath_.c_str());
        return InstallStatus::Failed;
    };
    // Leftovers of an interrupted install are ours and worthless.
    removeTreeAt(AT_FDCWD, stagingPath_.c_str());
    if (fs::exists(fs::symlink_status(stagingPath_, ec))) {
        return failed(stagingPath_ + ": could not be removed");
    }
    fs::create_directories(stagingPath_, ec);
    if (ec) {
        return failed(stagingPath_ + ": " + ec.message());
    }
    // A few writers: the kernel's side of creating files serialises them
    // (one writer takes about as long as one per core), and the cores are
    // the launch's, whose web process starts meanwhile.
    if (!extractZip(*archive, stagingPath_, &error, kInstallWriters, durable)) {
        return failed(error);
    }
    for (const char *script : kBootstrapScripts) {
        if (!fs::is_regular_file(stagingPath_ + "/" + script, ec)) {
            installIncomplete_ = true;
            return failed(std::string("the app is incomplete: missing ") + script);
        }
    }
    // The records are ours to write: one brought by the archive must not
    // survive when the .env yields no id, nor say that migrations ran.
    fs::remove(stagingPath_ + "/" + kInstalledName, ec);
    fs::remove(stagingPath_ + "/" + kMigratedName, ec);
    createInstalledVersionFile(stagingPath_);
    if (!swapIn(stagingPath_, durable, &error)) {
        return failed(error);
    }
    consoleLog("✅ Bundled app extracted successfully");
    if (deferPostInstall_) {
        postInstallPending_ = true;
    } else {
        runMigrationsAndClearCaches(&postInstallError_);
    }
    return InstallStatus::Installed;
}

// Old app aside, staging in its place, old app removed; if the second
// rename fails the old app goes back. The old tree's removal (thousands of
// files) runs after the swap on a thread of its own.
bool AppUpdateManager::swapIn(const std::string &staging, bool durable, std::string *error)
{
    // Data of the staged files on disk before any rename makes them the app
    // (one syncfs costs far less than a flush per file).
    int fd = durable ? ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    std::error_code ec;
    // An earlier swap's leftover (its app folder was in place).
    setAsideForRemoval(documentsPath_, previousPath_);
    bool hadApp = fs::exists(appPath_, ec);
    if (hadApp) {
        fs::rename(appPath_, previousPath_, ec);
        if (ec) {
            *error = appPath_ + ": " + ec.message();
            return false;
        }
    }
    fs::rename(staging, appPath_, ec);
    if (ec) {
        *error = appPath_ + ": " + ec.message();
        if (hadApp) {
            std::error_code back;
            fs::rename(previousPath_, appPath_, back);
        }
        return false;
    }
    if (durable) {
        // The renames themselves on disk before the old tree goes.
        syncDirectory(documentsPath_);
    }
    setAsideForRemoval(documentsPath_, previousPath_); // a leftover is removed at the next install
    return true;
}

// ---- version identities -----------------------------------------------------------

std::optional<std::string> AppUpdateManager::readEnvFile(const std::string &envPath)
{
    std::string error;
    auto text = readText(envPath, &error);
    if (!text) {
        consoleLog("❌ Error reading .env file: " + error);
    }
    return text;
}

std::optional<std::string> AppUpdateManager::getEnvValue(const std::string &envPath, const std::string &key)
{
    auto text = readEnvFile(envPath);
    return text ? extractEnvValue(*text, key) : std::nullopt;
}

std::optional<std::string> AppUpdateManager::getInstalledVersionIdFromEnv(const std::string &appFolder) const
{
    std::string env = appFolder + "/.env";
    std::error_code ec;
    if (!fs::exists(env, ec)) {
        return std::nullopt;
    }
    auto version = getEnvValue(env, "FERROVANE_APP_VERSION");
    if (!version) {
        return std::nullopt;
    }
    return buildVersionId(*version, getEnvValue(env, "FERROVANE_APP_VERSION_CODE"));
}

std::optional<std::string> AppUpdateManager::getInstalledVersion() const
{
    std::string path = appPath_ + "/installed.version";
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        consoleLog("❌ No installed.version file found");
        return std::nullopt;
    }
    std::string error;
    auto text = readText(path, &error);
    if (!text) {
        consoleLog("❌ Error reading installed.version file: " + error);
        return std::nullopt;
    }
    std::string id = trimWhitespace(*text);
    consoleLog("🔢 Got installed version from installed.version: " + id);
    return id;
}

std::optional<std::string> AppUpdateManager::getInstalledVersionId() const
{
    if (auto id = getInstalledVersion()) {
        return id;
    }
    return getInstalledVersionIdFromEnv(appPath_);
}

bool AppUpdateManager::createInstalledVersionFile(const std::string &appFolder) const
{
    auto id = getInstalledVersionIdFromEnv(appFolder);
    if (!id) {
        consoleLog("⚠️ Could not determine app version id for installed.version file");
        return false;
    }
    std::string error;
    if (!writeFileAtomically(appFolder + "/installed.version", *id, 0644, &error)) {
        consoleLog("❌ Failed to create installed.version file: " + error);
        return false;
    }
    consoleLog("📝 Created installed.version file: " + *id);
    return true;
}

std::optional<std::string> AppUpdateManager::getBundledAppVersionFast() const
{
    auto path = bundleResource("bundled", "version");
    if (!path) {
        consoleLog("❌ No bundled.version file found");
        return std::nullopt;
    }
    std::string error;
    auto text = readText(*path, &error);
    if (!text) {
        consoleLog("❌ Error reading bundled.version file: " + error);
        return std::nullopt;
    }
    std::string id = trimWhitespace(*text);
    consoleLog("🔢 Got bundled version from bundled.version: " + id);
    return id;
}

std::optional<std::string> AppUpdateManager::getBundledAppVersion() const
{
    auto archive = bundleResource("app", "zip");
    if (!archive) {
        consoleLog("❌ No bundled app.zip found");
        return std::nullopt;
    }
    return getVersionFromZip(*archive);
}

std::optional<std::string> AppUpdateManager::getVersionFromZip(const std::string &archivePath)
{
    // Only .env or .version is read here; the install checks the whole
    // archive when it extracts it.
    auto archive = ZipArchive::open(archivePath, nullptr, false);
    if (!archive) {
        consoleLog("❌ Failed to open ZIP archive");
        return std::nullopt;
    }
    // What each of the two files lacked, for the line that says why no
    // version was found.
    std::string envLack = "no .env";
    std::string versionLack = "no .version";
    if (archive->find(".env")) {
        std::string error;
        auto bytes = archive->readAll(".env", &error);
        if (!bytes) {
            consoleLog("⚠️ Failed to read .env from ZIP: " + error);
            envLack = ".env unreadable";
        } else if (!isUtf8(*bytes)) {
            envLack = ".env not UTF-8";
        } else if (auto version = extractEnvValue(*bytes, "FERROVANE_APP_VERSION")) {
            consoleLog("✅ Read version id from .env without full extraction");
            return buildVersionId(*version, extractEnvValue(*bytes, "FERROVANE_APP_VERSION_CODE"));
        } else {
            envLack = ".env without FERROVANE_APP_VERSION";
        }
    }
    if (archive->find(".version")) {
        std::string error;
        auto bytes = archive->readAll(".version", &error);
        if (!bytes) {
            consoleLog("⚠️ Failed to read .version from ZIP: " + error);
            versionLack = ".version unreadable";
        } else if (isUtf8(*bytes)) {
            consoleLog("✅ Read version id from .version without full extraction");
            return trimWhitespace(*bytes);
        } else {
            versionLack = ".version not UTF-8";
        }
    }
    if (envLack == "no .env" && versionLack == "no .version") {
        consoleLog("❌ No .env or .version found in ZIP");
    } else {
        consoleLog("❌ No version id in ZIP: " + envLack + ", " + versionLack);
    }
    return std::nullopt;
}

bool AppUpdateManager::shouldUpdateFromBundle() const
{
    auto id = getBundledAppVersionFast();
    if (!id) {
        consoleLog("⚠️ Could not read version from bundled.version file, falling back to ZIP extraction");
        id = getBundledAppVersion();
        if (!id) {
            consoleLog("⚠️ Could not read version from bundled app.zip");
            return false;
        }
    }
    return shouldUpdateWithVersion(*id);
}

bool AppUpdateManager::shouldUpdateWithVersion(const std::string &bundleId) const
{
    if (isDebugIdentity(bundleId)) {
        consoleLog("🚧 DEBUG version detected, updating from bundle");
        return true;
    }
    auto installed = getInstalledVersionId();
    if (installed && *installed == bundleId) {
        consoleLog("✅ App already up to date with bundle id (" + bundleId + ")");
        return false;
    }
    consoleLog("📦 Bundle id (" + bundleId + ") differs from current (" + installed.value_or("none") +
               "), updating from bundle");
    return true;
}

bool AppUpdateManager::isDebugBundle() const
{
    auto fast = getBundledAppVersionFast();
    if (fast && isDebugIdentity(fast)) {
        return true;
    }
    return isDebugIdentity(getBundledAppVersion());
}

std::optional<std::string> AppUpdateManager::getAppVersion() const
{
    std::error_code ec;
    if (!fs::exists(appPath_, ec)) {
        consoleLog("❌ App directory doesn't exist - assuming DEBUG");
        return "DEBUG";
    }
    std::string env = appPath_ + "/.env";
    if (fs::exists(env, ec)) {
        if (auto version = getEnvValue(env, "FERROVANE_APP_VERSION")) {
            consoleLog("🔢 Got current version from .env: " + *version);
            return version;
        }
    }
    consoleLog("❌ .env file not found or no version - assume DEBUG");
    return "DEBUG";
}

// ---- after an install -----------------------------------------------------------------

// Dot files aside; true where it cannot be told.
bool AppUpdateManager::hasCompiledViews()
{
    // The support folder every engine's environment names (PhpEnvironment).
    const std::string support = AppPaths::supportDir();
    if (support.empty()) {
        return true;
    }
    std::error_code ec;
    fs::directory_iterator it(PhpLaunchEnvironment::compiledViewsPath(support), ec);
    if (ec) {
        return ec != std::errc::no_such_file_or_directory;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return true;
        }
        if (it->path().filename().string().rfind('.', 0) != 0) {
            return true;
        }
    }
    return ec.operator bool();
}

void AppUpdateManager::setArtisanRunner(ArtisanRunner runner) { g_artisanRunner.store(runner); }

bool AppUpdateManager::recordMigrated() const
{
    // Written only after the migrations: a launch that ends before this runs
    // them again.
    auto id = readTextFile(appPath_ + "/" + kInstalledName);
    std::string writeError;
    if (!id || !writeFileAtomically(appPath_ + "/" + kMigratedName, trimWhitespace(*id), 0644, &writeError)) {
        consoleLog("❌ Failed to record the migrated version: " + (id ? writeError : "no installed.version"));
        return false;
    }
    return true;
}

bool AppUpdateManager::runMigrationsAndClearCaches(std::string *error) const
{
    consoleLog("🔄 Running migrations and clearing caches...");
    const ArtisanRunner runArtisan = g_artisanRunner.load();
    if (!runArtisan) {
        consoleLog("❌ FerrovaneApp.shared not available");
        if (error) {
            *error = "no artisan runner";
        }
        return false;
    }
    // The console front exits with the command's status, and prints
    // "ERROR: " when the app itself could not start.
    auto failed = [](const ClassicRun &run) {
        return run.exitStatus != 0 || run.output.rfind("ERROR: ", 0) == 0 ||
               run.output.find("\nERROR: ") != std::string::npos;
    };
    ClassicRun migrate = runArtisan({"migrate", "--force"});
    if (!failed(migrate)) {
        recordMigrated();
    }
    // Views compiled by an earlier version must go; where none were compiled
    // (a first install on fresh data) the command, a whole engine's start,
    // would clear nothing.
    ClassicRun clear;
    if (hasCompiledViews()) {
        clear = runArtisan({"view:clear"});
    } else {
        consoleLog("🔄 No compiled views to clear");
    }
    if (failed(migrate) || failed(clear)) {
        const std::string printed = trimWhitespace((failed(migrate) ? migrate : clear).output.substr(0, 400));
        consoleLog("❌ Migrations or cache clearing failed (exit status " + std::to_string(migrate.exitStatus) + ", " +
                   std::to_string(clear.exitStatus) + "): " + printed);
        if (error) {
            *error = std::string(failed(migrate) ? "migrate --force" : "view:clear") + " failed (exit status " +
                     std::to_string((failed(migrate) ? migrate : clear).exitStatus) + "): " + printed;
        }
        return false;
    }
    consoleLog("✅ Migrations and cache clearing completed");
    return true;
}

} // namespace ferro
