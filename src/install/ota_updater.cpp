/*
 * Unpacks app archives from the updates folder, swaps one in for the installed app, and puts the
 * old app back when the swap or the later steps fail. installUpdate completes a folder beside the
 * app, writes a journal, renames, then runs the post-install callback; rollBack makes a similar
 * swap the other way. Both use the same journal keys, so recoverInterruptedInstall can settle
 * either after a crash. Recovery has to run before an install starts, because it deletes the
 * working files an install uses. State passes between launches through names in the updates
 * folder, while failures_ lasts only as long as the object.
 */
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

// Makes renames and new entries of a folder survive a crash.
void syncDirectory(const std::string &path)
{
    // Calling fsync on the folder's own descriptor writes out its entries, which syncing the files
    // inside does not promise. A folder that cannot be opened is passed over, so this is best
    // effort.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Every file under the folder on disk (one call per file system).
void syncTree(const std::string &path)
{
    // syncfs flushes the whole file system that holds the folder, which saves opening and syncing
    // each unpacked file in turn.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

std::string freshUuid()
{
    // GLib hands over ownership of the string, so it is copied before g_free.
    gchar *uuid = g_uuid_string_random();
    std::string text(uuid);
    g_free(uuid);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_toupper(static_cast<char>(c))); });
    return text;
}

// Returns a snapshot, so callers can rename or delete entries while they loop over it. The order
// is whatever the file system gives; callers that need an order sort the result. A folder that
// cannot be opened gives an empty list.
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
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A name from the journal: one plain entry of the updates folder.
bool plainNameWithPrefix(const std::string &name, std::string_view prefix)
{
    // The name must be longer than its prefix, so a bare "backup_" is refused, and it may hold no
    // slash, so the joined path stays directly inside the updates folder. The empty strings left
    // by an unreadable journal fail here too.
    return name.size() > prefix.size() && name.rfind(prefix, 0) == 0 && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name != "." && name != "..";
}

bool missingOrEmpty(const std::string &folder)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        return true;
    }
    // symlink_status does not follow links, so a link at this path counts as present and not as an
    // empty folder. If the folder cannot be listed, the answer is false and recovery leaves it
    // alone.
    return fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec) && !ec;
}

} // namespace

OtaUpdater::OtaUpdater(AppUpdateManager &manager, std::optional<std::string> databasePath)
    : manager_(manager), appPath_(manager.getAppPath()), updatesPath_(manager.updatesPath()),
      databasePath_(databasePath.value_or(AppPaths::supportDir() + "/database/database.sqlite"))
{
    // The callback captures this, so it is valid only while this updater lives; setPostInstall
    // replaces it.
    postInstall_ = [this] { return manager_.runMigrationsAndClearCaches(); };
}

OtaUpdater &OtaUpdater::shared()
{
    static OtaUpdater *updater = new OtaUpdater(AppUpdateManager::shared());
    return *updater;
}

void OtaUpdater::attach()
{
    recoverInterruptedInstall();
    // Both callbacks hold this updater by pointer, so it has to outlive the manager's use of them.
    manager_.setPendingUpdateInstaller([this] { return applyPendingUpdates(); });
    manager_.setBackupRestorer([this] { return restoreBackup(); });
}

void OtaUpdater::setStepHook(std::function<void(std::string_view)> hook) { stepHook_ = std::move(hook); }

void OtaUpdater::setPostInstall(std::function<bool()> postInstall) { postInstall_ = std::move(postInstall); }

void OtaUpdater::step(std::string_view name)
{
    if (stepHook_) {
        stepHook_(name);
    }
}

bool OtaUpdater::isValidApp(const std::string &folder)
{
    std::error_code ec;
    // Only existence is tested, not content, and a lookup that fails counts as absent.
    return fs::exists(folder + "/.env", ec) && fs::exists(folder + "/vendor", ec) &&
           AppUpdateManager::hasBootstrapScripts(folder);
}

// The state of the app folder decides what the journal means. If the folder has content, the swap
// either never began or had ended, and only the journal is dropped. If it is missing or empty, a
// crash fell between the two renames, and one of the two journaled folders has to become the app.
void OtaUpdater::recoverInterruptedInstall()
{
    std::error_code ec;
    const std::string journal = updatesPath_ + "/" + kJournalName;
    if (fs::exists(journal, ec)) {
        // Parsing runs with exceptions off: damaged text gives a value that is not an object, so
        // both names stay empty and no folder is moved.
        auto record = nlohmann::json::parse(readTextFile(journal).value_or(""), nullptr, false);
        std::string backup, extracted;
        bool restoreDatabase = false;
        if (record.is_object() && record.value("backup", nlohmann::json()).is_string() &&
            record.value("extracted", nlohmann::json()).is_string()) {
            backup = record["backup"].get<std::string>();
            extracted = record["extracted"].get<std::string>();
            // Comparing with true turns a missing or non-boolean entry into false. Only rollBack
            // writes this key.
            restoreDatabase = record.value("restoreDatabase", nlohmann::json()) == true;
        }
        if (plainNameWithPrefix(backup, "backup_") && plainNameWithPrefix(extracted, "extracted_") &&
            missingOrEmpty(appPath_)) {
            // The old app went aside and the new one never arrived: the
            // old one comes back, and its archive is tried again.
            const std::string from = updatesPath_ + "/" + backup;
            const std::string ready = updatesPath_ + "/" + extracted;
            // The backup is preferred. It is absent when the install began without an app; then
            // the extracted folder, which was complete before the journal was written, takes the
            // place instead.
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
                    if (source == from && restoreDatabase) {
                        restoreDatabaseCopy(appPath_); // a roll-back that a crash interrupted
                    }
                }
            }
        }
        // A failed rename leaves ec set, so the journal stays and the next launch can try again.
        if (!ec) {
            fs::remove(journal, ec);
        }
    }
    // This sweep has to follow the journal handling, since an extracted folder may just have
    // become the app. The dot added to the journal's name matches files named after it, such as
    // ".swap-journal.x", but not the journal itself.
    for (const std::string &name : listNames(updatesPath_)) {
        if (name.rfind("extracted_", 0) == 0 || name == kStashName || endsWith(name, ".part") ||
            name.rfind(std::string(kJournalName) + ".", 0) == 0) {
            std::error_code ignored;
            fs::remove_all(updatesPath_ + "/" + name, ignored);
        }
    }
}

// Returns true once an archive is installed; a failed one lets the next have its turn. With b.zip,
// pending.zip and a.zip listed in that order, the tries run pending.zip, b.zip, a.zip.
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
        std::error_code ec;
        // Skips a folder that merely has a name ending in .zip.
        if (!fs::is_regular_file(updatesPath_ + "/" + name, ec)) {
            continue;
        }
        if (installUpdate(updatesPath_ + "/" + name)) {
            return true;
        }
    }
    return false;
}

// Returns true only when the new app is in place and its post-install step has passed. Up to the
// first rename the installed app is only read, so a failure there needs no more than removing the
// working files.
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
    const std::string archiveName = fs::path(archivePath).filename().string();
    // For file operations that failed: the archive is not moved, unlike in the branches that call
    // reject. It returns false so that callers can return its result directly.
    auto fail = [&](const std::string &why) {
        consoleLog("❌ Failed to install update: " + why);
        failures_.push_back(archiveName + ": " + why);
        cleanUp();
        return false;
    };

    if (hadEnv) {
        // copy_file without options fails on an existing target, so a stash left from earlier has
        // to go first.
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
        failures_.push_back(archiveName + ": refused, it could not be unpacked: " + error);
        cleanUp();
        reject(archivePath);
        return false;
    }
    step("extracted");

    if (!isValidApp(extractedPath)) {
        consoleLog("❌ Invalid app structure in zip");
        failures_.push_back(archiveName + ": refused, the app is incomplete (it needs .env, vendor and " +
                            "its bootstrap scripts)");
        cleanUp();
        reject(archivePath);
        return false;
    }
    step("validated");

    // The new folder is complete before it becomes the app: the user's .env
    // (it always wins over the archive's) and the version record.
    if (hadEnv && fs::exists(stash, ec)) {
        // The archive's .env is removed first because the plain copy would not overwrite it.
        // Without an installed .env this block is skipped and the archive's own file stays.
        fs::remove_all(extractedPath + "/.env", ec);
        if (!ec) {
            fs::copy_file(stash, extractedPath + "/.env", ec);
        }
        if (ec) {
            return fail(extractedPath + "/.env: " + ec.message());
        }
        consoleLog("📦 Restored stashed .env over extracted payload");
    }
    // Migrations have not run for this folder yet, whatever the archive says.
    fs::remove(extractedPath + "/" + AppUpdateManager::kMigratedName, ec);
    if (!manager_.createInstalledVersionFile(extractedPath)) {
        return fail("installed.version could not be written for the update");
    }
    // The contents must reach the disk before the renames do, or a crash could leave the new app
    // in place with files that are still empty.
    syncTree(extractedPath);
    step("prepared");

    // The seconds in the name double as the sort key: backup_1700000000 sorts before
    // backup_1700000060. cleanupOldBackups and restoreBackup rely on this to find the newest.
    const std::string backup = "backup_" + std::to_string(static_cast<long long>(std::time(nullptr)));
    const std::string backupPath = updatesPath_ + "/" + backup;
    fs::remove_all(backupPath, ec); // only one backup per second is kept
    // No restoreDatabase key is written, which recovery reads as false. That fits, as the
    // post-install step has not run while this journal exists.
    nlohmann::json record = {{"backup", backup}, {"extracted", extracted}};
    if (!writeFileAtomically(journal, record.dump(), 0644, &error)) {
        return fail(error);
    }
    // The journal's folder entry has to be durable before the first rename, or a crash could leave
    // the app moved away with no record of where.
    syncDirectory(updatesPath_);
    step("journaled");

    const bool hadApp = fs::exists(appPath_, ec);
    if (hadApp) {
        fs::rename(appPath_, backupPath, ec);
        if (ec) {
            // The message is built first because removing the journal overwrites ec.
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
    // The renames change entries in both parent folders, so both are synced before the journal is
    // removed.
    syncDirectory(fs::path(appPath_).parent_path().string());
    syncDirectory(updatesPath_);
    step("moved-new");
    fs::remove(journal, ec);
    fs::remove(stash, ec);

    // The new code may change the schema: the data it started from stays
    // beside the previous app.
    if (hadApp && fs::is_regular_file(databasePath_, ec)) {
        // If this copy fails the install still goes on, and a later roll-back that finds no copy
        // leaves the database as it is.
        fs::copy_file(databasePath_, backupPath + "/" + kDatabaseCopyName, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            consoleLog("⚠️ Could not copy the database before migrating: " + ec.message());
        }
    }
    // An empty callback counts as success.
    if (postInstall_ && !postInstall_()) {
        if (!hadApp) {
            // Nothing to go back to: the new app stays, and the next launch
            // runs its migrations again.
            consoleLog("❌ Post-install steps of the update failed; no previous app to roll back to");
            failures_.push_back(archiveName + ": its post-install steps failed; no previous app to roll back to");
            return false;
        }
        consoleLog("❌ Post-install steps of the update failed; rolling back to the previous app");
        failures_.push_back(archiveName + ": refused, its post-install steps failed; rolled back");
        // The name in extracted is free again, since that folder was renamed to the app, so it can
        // serve as the place to put the failed app aside.
        if (rollBack(backup, extracted, true)) {
            consoleLog("♻️ Rolled back to the previous app");
        }
        reject(archivePath); // it would fail the same way at every launch
        return false;
    }
    step("migrated");

    // The archive goes only after the post-install step has passed; a crash before this point
    // leaves it to be installed again. Old backups are also kept until here, because rollBack
    // needs this install's one.
    fs::remove(archivePath, ec);
    syncDirectory(updatesPath_);
    cleanupOldBackups();
    step("cleaned");
    consoleLog("✅ App update installed successfully");
    return true;
}

// Moves the app to the aside name, then the backup to the app's path. True means the backup is now
// the app; a database that could not be restored is logged and does not change the result.
bool OtaUpdater::rollBack(const std::string &backup, const std::string &aside, bool restoreDatabase)
{
    const std::string backupPath = updatesPath_ + "/" + backup;
    const std::string asidePath = updatesPath_ + "/" + aside;
    const std::string journal = updatesPath_ + "/" + kJournalName;
    std::error_code ec;
    std::string error;
    nlohmann::json record = {{"backup", backup}, {"extracted", aside}, {"restoreDatabase", restoreDatabase}};
    if (!writeFileAtomically(journal, record.dump(), 0644, &error)) {
        consoleLog("❌ Failed to roll back: " + error);
        return false;
    }
    syncDirectory(updatesPath_);
    // A folder cannot be renamed over one that has content, so the aside name is cleared first.
    fs::remove_all(asidePath, ec);
    fs::rename(appPath_, asidePath, ec);
    if (ec) {
        consoleLog("❌ Failed to roll back: " + appPath_ + ": " + ec.message());
        // Nothing has moved yet, so there is nothing for recovery to settle.
        fs::remove(journal, ec);
        return false;
    }
    step("rolling-back");
    fs::rename(backupPath, appPath_, ec);
    if (ec) {
        consoleLog("❌ Failed to roll back: " + backupPath + ": " + ec.message());
        std::error_code back;
        fs::rename(asidePath, appPath_, back);
        if (!back) {
            fs::remove(journal, back);
        } // else the journal stays: the next launch puts the backup in place
        return false;
    }
    syncDirectory(fs::path(appPath_).parent_path().string());
    syncDirectory(updatesPath_);
    if (restoreDatabase) {
        // The copy travelled inside the backup folder, so it is now found under the app path. The
        // journal is still present while the database is put back.
        restoreDatabaseCopy(appPath_);
    }
    fs::remove(journal, ec);
    fs::remove_all(asidePath, ec);
    return true;
}

void OtaUpdater::restoreDatabaseCopy(const std::string &appFolder)
{
    const std::string copy = appFolder + "/" + kDatabaseCopyName;
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec)) {
        return;
    }
    // Copied beside the database and renamed over it: never half a file.
    const std::string staged = databasePath_ + ".restoring";
    // The staged file lies in the database's own folder, so the rename stays within one file
    // system and replaces the old file in one step.
    fs::copy_file(copy, staged, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(staged, databasePath_, ec);
    }
    if (ec) {
        consoleLog("❌ Could not restore the database from before the update: " + ec.message());
        fs::remove(staged, ec);
        return;
    }
    syncDirectory(fs::path(databasePath_).parent_path().string());
    // The copy is deleted only after the restored database is in place, so a failure before that
    // leaves it available.
    fs::remove(copy, ec);
}

void OtaUpdater::reject(const std::string &archivePath)
{
    const std::string folder = updatesPath_ + "/" + kRejectedName;
    const std::string target = folder + "/" + fs::path(archivePath).filename().string();
    std::error_code ec;
    // applyPendingUpdates does not look inside subfolders, so an archive moved here is not tried
    // again.
    fs::create_directories(folder, ec);
    fs::rename(archivePath, target, ec); // replaces an earlier refused archive of that name
    if (ec) {
        consoleLog("❌ Could not move the refused update aside: " + ec.message());
        return;
    }
    syncDirectory(updatesPath_);
    consoleLog("🚫 Refused update moved to " + target);
}

bool OtaUpdater::restoreBackup()
{
    std::vector<std::string> backups;
    for (const std::string &name : listNames(updatesPath_)) {
        if (name.rfind("backup_", 0) == 0) {
            backups.push_back(name);
        }
    }
    // Sorting through reverse iterators gives descending order.
    std::sort(backups.rbegin(), backups.rend()); // newest first
    for (const std::string &backup : backups) {
        const std::string backupPath = updatesPath_ + "/" + backup;
        // A backup without its bootstrap scripts is passed over for the next older one. A failed
        // copy or swap further down ends the search instead.
        if (!AppUpdateManager::hasBootstrapScripts(backupPath)) {
            continue;
        }
        std::error_code ec;
        // The user's settings go with the app, as an update keeps them.
        if (fs::is_regular_file(appPath_ + "/.env", ec)) {
            fs::copy_file(appPath_ + "/.env", backupPath + "/.env", fs::copy_options::overwrite_existing, ec);
            if (ec) {
                consoleLog("❌ Could not keep the .env for the backup: " + ec.message());
                return false;
            }
        }
        if (!rollBack(backup, "extracted_" + freshUuid(), false)) {
            return false;
        }
        // The database is kept as it is on this path, so the copy that came along with the backup
        // is dropped rather than left in the app folder.
        fs::remove(appPath_ + "/" + kDatabaseCopyName, ec);
        return true;
    }
    return false;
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
    // Ascending order puts the newest last; popping it off the list spares it, and the rest are
    // deleted.
    std::sort(backups.begin(), backups.end());
    backups.pop_back();
    for (const std::string &name : backups) {
        std::error_code ignored;
        fs::remove_all(updatesPath_ + "/" + name, ignored);
    }
}

bool OtaUpdater::receiveUpdate(std::string_view data, const std::string &filename)
{
    // The name is joined to the updates folder, so a slash or a dot name could lead out of it.
    // Names not ending in .zip are saved too, but applyPendingUpdates does not pick them up.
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
    // O_TRUNC discards what an earlier broken transfer left, and O_NOFOLLOW makes the open fail if
    // the part name is a symbolic link. A name like pending.zip.part does not end in .zip, so a
    // half-written file is not taken for an update.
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
        // errno is saved before close, which may change it.
        int code = errno;
        ::close(fd);
        return fail(code);
    }
    // close can report a write error that came late, so its result is checked before the file gets
    // its final name.
    if (::close(fd) != 0) {
        return fail(errno);
    }
    // The rename replaces an archive already waiting under the same name.
    if (::rename(part.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    syncDirectory(updatesPath_);
    consoleLog("📥 Update received: " + filename);
    return true;
}

} // namespace ferro
