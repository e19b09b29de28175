#include "ota_updater.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_paths.h"
#include "app_update_manager.h"
#include "atomic_file.h"
#include "console_log.h"
#include "zip_extractor.h"

namespace fs = std::filesystem;

namespace ferro {

namespace {

constexpr const char *kScripts[] = {
    "vendor/ferrovane/mobile/bootstrap/ios/ferro.php",
    "vendor/ferrovane/quillet/bootstrap/ios/ferro.php",
};

// Makes renames and new entries of a folder survive a crash.
void syncDirectory(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Every file under the folder on disk (one call per file system).
void syncTree(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

std::string freshUuid()
{
    gchar *uuid = g_uuid_string_random();
    std::string text(uuid);
    g_free(uuid);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_toupper(static_cast<char>(c))); });
    return text;
}

std::vector<std::string> listNames(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return names;
    }
    for (const fs::directory_entry &entry : it) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

bool endsWith(const std::string &text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A name from the journal: one plain entry of the updates folder.
bool plainNameWithPrefix(const std::string &name, std::string_view prefix)
{
    return name.size() > prefix.size() && name.rfind(prefix, 0) == 0 && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name != "." && name != "..";
}

bool missingOrEmpty(const std::string &folder)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        return true;
    }
    return fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec) && !ec;
}

} // namespace

OtaUpdater::OtaUpdater(AppUpdateManager &manager, std::optional<std::string> databasePath)
    : manager_(manager), appPath_(manager.getAppPath()), updatesPath_(manager.updatesPath()),
      databasePath_(databasePath.value_or(AppPaths::supportDir() + "/database/database.sqlite"))
{
    postInstall_ = [this] { manager_.runMigrationsAndClearCaches(); };
}

OtaUpdater &OtaUpdater::shared()
{
    static OtaUpdater *updater = new OtaUpdater(AppUpdateManager::shared());
    return *updater;
}

void OtaUpdater::attach()
{
    recoverInterruptedInstall();
    manager_.setPendingUpdateInstaller([this] { return applyPendingUpdates(); });
}

void OtaUpdater::setStepHook(std::function<void(std::string_view)> hook)
{
    stepHook_ = std::move(hook);
}

void OtaUpdater::setPostInstall(std::function<void()> postInstall)
{
    postInstall_ = std::move(postInstall);
}

void OtaUpdater::step(std::string_view name)
{
    if (stepHook_) {
        stepHook_(name);
    }
}

bool OtaUpdater::isValidApp(const std::string &folder)
{
    std::error_code ec;
    if (!fs::exists(folder + "/.env", ec) || !fs::exists(folder + "/vendor", ec)) {
        return false;
    }
    for (const char *script : kScripts) {
        if (fs::exists(folder + "/" + script, ec)) {
            return true;
        }
    }
    return false;
}

void OtaUpdater::recoverInterruptedInstall()
{
    std::error_code ec;
    const std::string journal = updatesPath_ + "/" + kJournalName;
    if (fs::exists(journal, ec)) {
        auto record = nlohmann::json::parse(readTextFile(journal).value_or(""), nullptr, false);
        std::string backup, extracted;
        if (record.is_object() && record.value("backup", nlohmann::json()).is_string() &&
            record.value("extracted", nlohmann::json()).is_string()) {
            backup = record["backup"].get<std::string>();
            extracted = record["extracted"].get<std::string>();
        }
        if (plainNameWithPrefix(backup, "backup_") && plainNameWithPrefix(extracted, "extracted_") &&
            missingOrEmpty(appPath_)) {
            // The old app went aside and the new one never arrived: the
            // old one comes back, and its archive is tried again.
            const std::string from = updatesPath_ + "/" + backup;
            const std::string ready = updatesPath_ + "/" + extracted;
            const std::string source = fs::is_directory(from, ec) ? from : ready;
            if (fs::is_directory(source, ec)) {
                fs::remove(appPath_, ec); // an empty folder only
                fs::rename(source, appPath_, ec);
                if (ec) {
                    consoleLog("❌ Could not recover the app after an interrupted update: " + ec.message());
                } else {
                    consoleLog(source == from ? "♻️ Restored the previous app after an interrupted update"
                                       : "♻️ Completed an interrupted update swap");
                    syncDirectory(fs::path(appPath_).parent_path().string());
                    syncDirectory(updatesPath_);
                }
            }
        }
        if (!ec) {
            fs::remove(journal, ec);
        }
    }
    for (const std::string &name : listNames(updatesPath_)) {
        if (name.rfind("extracted_", 0) == 0 || name == kStashName || endsWith(name, ".part") ||
            name.rfind(std::string(kJournalName) + ".", 0) == 0) {
            std::error_code ignored;
            fs::remove_all(updatesPath_ + "/" + name, ignored);
        }
    }
}

bool OtaUpdater::applyPendingUpdates()
{
    std::vector<std::string> archives;
    bool hasPending = false;
    for (const std::string &name : listNames(updatesPath_)) {
        if (name == kPendingName) {
            hasPending = true;
        } else if (endsWith(name, ".zip")) {
            archives.push_back(name);
        }
    }
    if (hasPending) {
        archives.insert(archives.begin(), kPendingName);
    }
    for (const std::string &name : archives) {
        if (installUpdate(updatesPath_ + "/" + name)) {
            return true;
        }
    }
    return false;
}

bool OtaUpdater::installUpdate(const std::string &archivePath)
{
    consoleLog("📦 Installing app update from: " + archivePath);
    const std::string extracted = "extracted_" + freshUuid();
    const std::string extractedPath = updatesPath_ + "/" + extracted;
    const std::string stash = updatesPath_ + "/" + kStashName;
    const std::string journal = updatesPath_ + "/" + kJournalName;
    const std::string installedEnv = appPath_ + "/.env";
    std::error_code ec;
    const bool hadEnv = fs::exists(installedEnv, ec);

    auto cleanUp = [&] {
        std::error_code ignored;
        fs::remove_all(extractedPath, ignored);
        fs::remove(stash, ignored);
    };
    auto fail = [&](const std::string &why) {
        consoleLog("❌ Failed to install update: " + why);
        cleanUp();
        return false;
    };

    if (hadEnv) {
        fs::remove(stash, ec);
        fs::copy_file(installedEnv, stash, ec);
        if (ec) {
            return fail(stash + ": " + ec.message());
        }
        consoleLog("📦 Stashed existing .env before pending update");
    }
    step("stashed");

    fs::create_directories(extractedPath, ec);
    if (ec) {
        return fail(extractedPath + ": " + ec.message());
    }
    std::string error;
    if (!extractZip(archivePath, extractedPath, &error)) {
        consoleLog("❌ Failed to extract zip file: " + error);
        cleanUp();
        return false;
    }
    step("extracted");

    if (!isValidApp(extractedPath)) {
        consoleLog("❌ Invalid app structure in zip");
        cleanUp();
        return false;
    }
    step("validated");

    // The new folder is complete before it becomes the app: the user's .env
    // (it always wins over the archive's) and the version record.
    if (hadEnv && fs::exists(stash, ec)) {
        fs::remove_all(extractedPath + "/.env", ec);
        if (!ec) {
            fs::copy_file(stash, extractedPath + "/.env", ec);
        }
        if (ec) {
            return fail(extractedPath + "/.env: " + ec.message());
        }
        consoleLog("📦 Restored stashed .env over extracted payload");
    }
    if (!manager_.createInstalledVersionFile(extractedPath)) {
        return fail("installed.version could not be written for the update");
    }
    syncTree(extractedPath);
    step("prepared");

    const std::string backup = "backup_" + std::to_string(static_cast<long long>(std::time(nullptr)));
    const std::string backupPath = updatesPath_ + "/" + backup;
    fs::remove_all(backupPath, ec); // only one backup per second is kept
    nlohmann::json record = {{"backup", backup}, {"extracted", extracted}};
    if (!writeFileAtomically(journal, record.dump(), 0644, &error)) {
        return fail(error);
    }
    syncDirectory(updatesPath_);
    step("journaled");

    const bool hadApp = fs::exists(appPath_, ec);
    if (hadApp) {
        fs::rename(appPath_, backupPath, ec);
        if (ec) {
            std::string why = appPath_ + ": " + ec.message();
            fs::remove(journal, ec);
            return fail(why);
        }
    }
    step("moved-old");
    fs::rename(extractedPath, appPath_, ec);
    if (ec) {
        std::string why = appPath_ + ": " + ec.message();
        if (hadApp) {
            std::error_code back;
            fs::rename(backupPath, appPath_, back);
            if (back) {
                // The journal stays: the next launch puts the old app back.
                consoleLog("❌ Failed to put the previous app back: " + back.message());
                return fail(why);
            }
        }
        fs::remove(journal, ec);
        return fail(why);
    }
    syncDirectory(fs::path(appPath_).parent_path().string());
    syncDirectory(updatesPath_);
    step("moved-new");
    fs::remove(journal, ec);
    fs::remove(stash, ec);

    // The new code may change the schema: the data it started from stays
    // beside the previous app.
    if (hadApp && fs::is_regular_file(databasePath_, ec)) {
        fs::copy_file(databasePath_, backupPath + "/" + kDatabaseCopyName, fs::copy_options::overwrite_existing,
                      ec);
        if (ec) {
            consoleLog("⚠️ Could not copy the database before migrating: " + ec.message());
        }
    }
    if (postInstall_) {
        postInstall_();
    }
    step("migrated");

    fs::remove(archivePath, ec);
    syncDirectory(updatesPath_);
    cleanupOldBackups();
    step("cleaned");
    consoleLog("✅ App update installed successfully");
    return true;
}

void OtaUpdater::cleanupOldBackups()
{
    std::vector<std::string> backups;
    for (const std::string &name : listNames(updatesPath_)) {
        if (name.rfind("backup_", 0) == 0) {
            backups.push_back(name);
        }
    }
    if (backups.size() <= 1) {
        return;
    }
    std::sort(backups.begin(), backups.end());
    backups.pop_back();
    for (const std::string &name : backups) {
        std::error_code ignored;
        fs::remove_all(updatesPath_ + "/" + name, ignored);
    }
}

bool OtaUpdater::receiveUpdate(std::string_view data, const std::string &filename)
{
    if (filename.empty() || filename == "." || filename == ".." || filename.find('/') != std::string::npos ||
        filename.find('\0') != std::string::npos) {
        return false;
    }
    const std::string target = updatesPath_ + "/" + filename;
    const std::string part = target + ".part";
    auto fail = [&](int code) {
        ::unlink(part.c_str());
        consoleLog(std::string("❌ Failed to save update: ") + std::strerror(code));
        return false;
    };
    std::error_code ec;
    fs::create_directories(updatesPath_, ec);
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return fail(errno);
    }
    if (int code = writeAll(fd, data); code != 0) {
        ::close(fd);
        return fail(code);
    }
    step("received-part");
    if (::fsync(fd) != 0) {
        int code = errno;
        ::close(fd);
        return fail(code);
    }
    if (::close(fd) != 0) {
        return fail(errno);
    }
    if (::rename(part.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    syncDirectory(updatesPath_);
    consoleLog("📥 Update received: " + filename);
    return true;
}

} // namespace ferro
