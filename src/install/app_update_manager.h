// The bundle manager: makes sure that an installed copy of the PHP app
// exists in Documents/app and matches the app bundle's archive, and tells
// every runtime where it lies (getAppPath).
//
// An install never deletes the working app before the new one is proven:
// the archive is unpacked into a staging folder beside it, checked (every
// entry's CRC, every file present, the bootstrap scripts there) and given
// its installed.version, and only then swapped in by renames; the replaced
// tree is renamed aside and removed in the background (what a launch ended
// before its removal finished leaves is removed by the next). Entries that
// would land outside the folder (absolute names, "..", backslashes, NUL,
// links leading out) fail the whole install. Progress lines go to standard
// output only.
//
// An install is complete only once its migrations ran: migrated.version,
// beside installed.version, records the id whose "migrate --force"
// succeeded. A launch that finds it missing (a kill during the first
// migrations) runs the post-install commands again, and a launch that finds
// no runnable app falls back to the update backup, then to the bundle.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ferro {

struct ClassicRun;

enum class InstallStatus {
    Unchanged, // nothing was installed this launch
    Installed, // the bundle's app (or an update) was installed
    Failed,    // an install was needed and failed; an earlier install is kept
    Resumed,   // nothing new, but the installed app's migrations had not
               // completed and ran again: the boot's post-install steps run
               // as after Installed
};

class AppUpdateManager {
public:
    // The one manager, over AppPaths::documentsDir() and AppPaths::bundleDir()
    // as they are at its first use.
    static AppUpdateManager &shared();

    // A manager over a Documents folder and an app bundle folder; creates
    // Documents/app and Documents/updates.
    AppUpdateManager(std::string documentsPath, std::string bundlePath);
    AppUpdateManager(const AppUpdateManager &) = delete;
    AppUpdateManager &operator=(const AppUpdateManager &) = delete;

    const std::string &getAppPath() const { return appPath_; }
    const std::string &documentsPath() const { return documentsPath_; }
    const std::string &updatesPath() const { return updatesPath_; }

    // The launch-time decision: install from the bundle when nothing is
    // installed, when the bundle's version id differs from the installed
    // one, or for a DEBUG bundle; then (not for a DEBUG bundle) try the
    // pending over-the-air updates. Called once per launch, before any PHP
    // runtime boots. Then an app that cannot run is replaced by the update
    // backup or by the bundle's, and an install whose migrations did not
    // complete has them run again. The boot runs its post-install steps
    // after Installed and Resumed.
    InstallStatus ensureAppExists();

    // The installed .env's FERROVANE_APP_VERSION, or "DEBUG".
    std::optional<std::string> getAppVersion() const;

    // Over-the-air updates are installed by this hook (true: one installed);
    // without one there is nothing to apply.
    void setPendingUpdateInstaller(std::function<bool()> installer);
    // Puts the newest runnable update backup in place of an app that cannot
    // run (true: done); without one the fallback is the bundle's app.
    void setBackupRestorer(std::function<bool()> restorer);

    // ---- the steps, open for the boot's diagnostics and for tests ----------------
    bool hasApp() const;
    // The bootstrap scripts are in place: a runtime can start the app.
    bool hasRunnableApp() const;
    // The same for any app folder: every one of kBootstrapScripts is a file.
    static bool hasBootstrapScripts(const std::string &folder);
    // 'durable': flush the staged files to disk before the swap.
    InstallStatus copyBundledApp(bool durable = true);
    // Why this launch's last install from the bundle failed ("" when none
    // failed): the boot's report of an app that cannot start.
    const std::string &installError() const { return installError_; }
    // Whether that install was refused because the archive lacks one of
    // the app's bootstrap scripts (it unpacked, but is incomplete).
    bool installIncomplete() const { return installIncomplete_; }
    // Why this launch's post-install commands (after an install from the
    // bundle, or after one whose migrations had not completed) failed, "" when
    // they did not.
    const std::string &postInstallError() const { return postInstallError_; }
    std::optional<std::string> getInstalledVersion() const;
    std::optional<std::string> getInstalledVersionId() const;
    std::optional<std::string> getInstalledVersionIdFromEnv(const std::string &appFolder) const;
    // Writes <appFolder>/installed.version from <appFolder>/.env.
    bool createInstalledVersionFile(const std::string &appFolder) const;
    std::optional<std::string> getBundledAppVersionFast() const;
    std::optional<std::string> getBundledAppVersion() const;
    static std::optional<std::string> getVersionFromZip(const std::string &archivePath);
    static std::optional<std::string> getEnvValue(const std::string &envPath, const std::string &key);
    // The .env's text; none, with one error line, when it cannot be read.
    static std::optional<std::string> readEnvFile(const std::string &envPath);
    bool shouldUpdateFromBundle() const;
    bool shouldUpdateWithVersion(const std::string &bundleId) const;
    bool isDebugBundle() const;
    // isDebugBundle() as the last ensureAppExists() found it (reading the
    // archive's .env again costs a pass over its whole directory).
    bool wasDebugBundle() const { return debugBundle_; }
    // Whether installed.version exists (quietly, unlike hasApp).
    bool hasInstallRecord() const;
    // Whether migrated.version records the installed version id.
    bool isMigrated() const;
    // false when either command failed (exit status or an error printed),
    // with what it printed in 'error' when given. A successful "migrate
    // --force" writes migrated.version.
    bool runMigrationsAndClearCaches(std::string *error = nullptr) const;

    // Leaves the post-install commands of an install from the bundle, and of
    // one whose migrations had not completed, to the boot, which runs them
    // once in the runtime it boots (postInstallPending(), recordMigrated());
    // an over-the-air update still runs its own, which decide its roll-back.
    void deferPostInstall(bool defer) { deferPostInstall_ = defer; }
    bool postInstallPending() const { return postInstallPending_; }
    // Writes migrated.version for the installed id: the boot's "migrate
    // --force" succeeded.
    bool recordMigrated() const;
    // Whether the folder every engine compiles the app's views into holds
    // any: where none were compiled "view:clear" has nothing to do.
    static bool hasCompiledViews();

    // The app object's artisan runner, set while the app object exists; the
    // post-install commands run only through it.
    using ArtisanRunner = ClassicRun (*)(const std::vector<std::string> &additionalArgs);
    static void setArtisanRunner(ArtisanRunner runner);

    // The scripts every runtime runs; an install without them is refused.
    static constexpr const char *kBootstrapScripts[] = {
        "vendor/ferrovane/mobile/bootstrap/ios/ferro.php",
        "vendor/ferrovane/mobile/bootstrap/ios/persistent.php",
        "vendor/ferrovane/mobile/bootstrap/ios/artisan.php",
    };

    // Waits until the removals of replaced installs (which run on threads of
    // their own after the swap) have ended: for tests and benchmarks.
    static void waitForRemovals();

    static constexpr const char *kInstalledName = "installed.version";
    static constexpr const char *kMigratedName = "migrated.version";

private:
    std::optional<std::string> bundleResource(const char *name, const char *type) const;
    bool swapIn(const std::string &staging, bool durable, std::string *error);

    const std::string documentsPath_;
    const std::string bundlePath_;
    const std::string appPath_;
    const std::string updatesPath_;
    const std::string stagingPath_;  // an install being unpacked
    const std::string previousPath_; // the old install during the swap
    std::function<bool()> pendingUpdateInstaller_;
    std::function<bool()> backupRestorer_;
    std::string installError_;
    bool installIncomplete_ = false;
    std::string postInstallError_;
    bool debugBundle_ = false;
    bool deferPostInstall_ = false;
    bool postInstallPending_ = false;
};

} // namespace ferro
