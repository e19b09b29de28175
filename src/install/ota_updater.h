// Over-the-air updates: whole-app archives waiting in Documents/updates
// ("pending.zip" first, then other "*.zip" names in listing order) are tried
// at launch, and the first that unpacks and validates replaces the
// installed app. At most one install per launch.
//
// An install never leaves the app without a runnable folder. The archive is
// unpacked into updates/extracted_<UUID> (path-safe, every CRC checked), the
// installed .env goes into it (the user's settings always win over the
// archive's), its installed.version is written, and only then is it swapped
// in with two renames: app -> updates/backup_<seconds>, extracted -> app. If
// the second rename fails the old folder goes back. A journal written before
// the first rename lets the next launch finish or undo a swap that a crash
// interrupted (recoverInterruptedInstall). The database is copied into the
// backup before the new code migrates it, and only the newest backup stays.
//
// An archive is accepted only when it holds every script the runtimes load,
// as the bundle install requires. When a post-install step (migrations,
// cache clearing) fails, the update is rolled back: the backup becomes the
// app again and the database copy the database. An archive that cannot be
// unpacked, that is incomplete or that was rolled back is moved to
// updates/rejected/ rather than tried again at every launch; one that met
// a failing file operation of ours stays and is tried at the next launch.
// Progress lines go to standard output only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferro {

class AppUpdateManager;

class OtaUpdater {
public:
    // Over the manager's app and updates folders. 'databasePath' is copied
    // into the backup before migrations (default: Application Support's
    // database/database.sqlite).
    explicit OtaUpdater(AppUpdateManager &manager, std::optional<std::string> databasePath = std::nullopt);
    OtaUpdater(const OtaUpdater &) = delete;
    OtaUpdater &operator=(const OtaUpdater &) = delete;

    // The one updater, over AppUpdateManager::shared(), kept for the life
    // of the process (the manager calls back into it).
    static OtaUpdater &shared();

    // Recovers an interrupted install, then makes this updater the
    // manager's installer of pending updates and its restorer of backups.
    // Call before manager.ensureAppExists().
    void attach();

    // Puts a swap that a crash interrupted right, and removes what an
    // interrupted install left (extraction folders, the stash, partly
    // received archives). Before anything reads the app folder.
    void recoverInterruptedInstall();

    bool applyPendingUpdates();
    bool installUpdate(const std::string &archivePath);

    // ".env", "vendor" and every script the runtimes load
    // (AppUpdateManager::kBootstrapScripts).
    static bool isValidApp(const std::string &folder);
    void cleanupOldBackups();

    // Puts the newest backup that can run in place of the installed app,
    // keeping the installed .env; false when there is none. The database
    // stays as it is: the app being replaced may have written to it.
    bool restoreBackup();

    // Saves an archive under 'filename' in the updates folder: written as
    // "<filename>.part", flushed, then renamed, so a crash never leaves a
    // truncated archive to be retried. Plain file names only.
    bool receiveUpdate(std::string_view data, const std::string &filename);

    // Tests: called with each step's name as an install passes it
    // ("stashed", "extracted", "validated", "prepared", "journaled",
    // "moved-old", "moved-new", "migrated", "cleaned"; when the post-install
    // step failed, "rolling-back" with the new app aside and the backup not
    // yet back; "received-part").
    void setStepHook(std::function<void(std::string_view step)> hook);
    // What runs after the swap, false when it failed; default: the
    // manager's migrations and cache clearing through the classic console
    // runner.
    void setPostInstall(std::function<bool()> postInstall);

    // Why each update tried since the start was not installed ("<archive
    // name>: <reason>"), in order: the boot writes them to the debug log.
    // Same thread as the installs.
    const std::vector<std::string> &installFailures() const { return failures_; }

    static constexpr const char *kPendingName = "pending.zip";
    static constexpr const char *kStashName = ".env.stash";
    static constexpr const char *kJournalName = ".swap-journal";
    static constexpr const char *kDatabaseCopyName = ".database.sqlite.before-update";
    static constexpr const char *kRejectedName = "rejected";

private:
    void step(std::string_view name);
    // The backup (a plain name in the updates folder) back in place of the
    // app, which goes aside under 'aside' and is removed; with
    // 'restoreDatabase' the database copy in the backup too. Journaled, so
    // a crash half-way ends with the backup in place at the next launch.
    bool rollBack(const std::string &backup, const std::string &aside, bool restoreDatabase);
    void restoreDatabaseCopy(const std::string &appFolder);
    void reject(const std::string &archivePath);

    AppUpdateManager &manager_;
    const std::string appPath_;
    const std::string updatesPath_;
    const std::string databasePath_;
    std::function<void(std::string_view)> stepHook_;
    std::function<bool()> postInstall_;
    std::vector<std::string> failures_;
};

} // namespace ferro
