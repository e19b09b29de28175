// An update install killed (SIGKILL) at each of its steps, and a received
// archive killed mid-write: the next launch finds a runnable app, the old
// one or the new one, never a broken one, and the update goes through then.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "app_update_manager.h"
#include "ota_updater.h"
#include "zip_extractor.h"
#include "zip_fixture.h"

namespace fs = std::filesystem;
using namespace ferro;
using namespace ferro::test;

namespace {

const std::string kUserEnv = "APP_NAME=Test\nFERROVANE_APP_VERSION=1.0.0\nUSER_SETTING=mine\n";

struct Folders {
    fs::path root, docs, app, updates;
};

Folders freshInstall(const std::string &tag)
{
    Folders f;
    f.root = ferro::test::freshSandbox("ferro-ota-crash", tag);
    f.docs = f.root / "Documents";
    f.app = f.docs / "app";
    f.updates = f.docs / "updates";
    AppUpdateManager manager(f.docs.string(), "");
    writeZip((f.root / "old.zip").string(), minimalApp("1.0.0"));
    writeZip((f.root / "new.zip").string(), minimalApp("2.0.0", "ARCHIVE_ONLY=1\n"));
    std::string error;
    EXPECT_TRUE(extractZip((f.root / "old.zip").string(), f.app.string(), &error));
    writeFile(f.app / ".env", kUserEnv);
    EXPECT_TRUE(manager.createInstalledVersionFile(f.app.string()));
    return f;
}

// Runs 'body' in a child that kills itself when the updater reaches
// 'killAt'; true when it died by SIGKILL. 'postInstall' stands for the
// migrations and cache clearing.
bool runKilledAt(
    const Folders &f, const std::string &killAt, const std::function<void(OtaUpdater &)> &body,
    const std::function<bool()> &postInstall = [] { return true; })
{
    pid_t pid = fork();
    if (pid == 0) {
        AppUpdateManager manager(f.docs.string(), "");
        OtaUpdater ota(manager, (f.root / "database.sqlite").string());
        ota.setPostInstall(postInstall);
        ota.setStepHook([&](std::string_view step) {
            if (step == killAt) {
                ::kill(::getpid(), SIGKILL);
            }
        });
        body(ota);
        ::_exit(3); // the step was never reached
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The next launch as the boot runs it: the manager, then the updater's
// recovery, then the pending updates. Returns the app's version shown.
std::string relaunchState(const Folders &f)
{
    AppUpdateManager manager(f.docs.string(), "");
    OtaUpdater ota(manager, (f.root / "database.sqlite").string());
    ota.recoverInterruptedInstall();
    EXPECT_TRUE(fs::exists(f.app / "installed.version"));
    EXPECT_EQ(readFile(f.app / "installed.version"), "1.0.0b0");
    EXPECT_EQ(readFile(f.app / ".env"), kUserEnv) << "the user's .env survives every crash";
    EXPECT_TRUE(OtaUpdater::isValidApp(f.app.string()));
    for (const char *script : AppUpdateManager::kBootstrapScripts) {
        EXPECT_TRUE(fs::is_regular_file(f.app / script)) << script;
    }
    for (const auto &entry : fs::directory_iterator(f.updates)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("extracted_", 0) != 0 && name != ".env.stash" && name != ".swap-journal" &&
                    name.find(".part") == std::string::npos)
            << "left over: " << name;
    }
    return readFile(f.app / "public/index.html");
}

} // namespace

TEST(OtaCrash, KilledAtEachStepTheNextLaunchRunsTheOldOrTheNewApp)
{
    const std::vector<std::pair<std::string, std::string>> steps = {
        // step, the app the next launch finds before it retries
        {"stashed", "<h1>1.0.0</h1>"},   {"extracted", "<h1>1.0.0</h1>"}, {"validated", "<h1>1.0.0</h1>"},
        {"prepared", "<h1>1.0.0</h1>"},  {"journaled", "<h1>1.0.0</h1>"}, {"moved-old", "<h1>1.0.0</h1>"},
        {"moved-new", "<h1>2.0.0</h1>"}, {"migrated", "<h1>2.0.0</h1>"},  {"cleaned", "<h1>2.0.0</h1>"},
    };
    for (const auto &[step, expected] : steps) {
        SCOPED_TRACE(step);
        Folders f = freshInstall(step);
        fs::copy_file(f.root / "new.zip", f.updates / "pending.zip");
        ASSERT_TRUE(runKilledAt(f, step, [](OtaUpdater &ota) { ota.applyPendingUpdates(); }));

        EXPECT_EQ(relaunchState(f), expected);

        // The launch goes on: a pending archive is installed now.
        AppUpdateManager manager(f.docs.string(), "");
        OtaUpdater ota(manager, (f.root / "database.sqlite").string());
        ota.setPostInstall([] { return true; });
        ota.attach();
        bool pending = fs::exists(f.updates / "pending.zip");
        EXPECT_EQ(ota.applyPendingUpdates(), pending);
        EXPECT_EQ(readFile(f.app / "public/index.html"), "<h1>2.0.0</h1>");
        EXPECT_EQ(readFile(f.app / ".env"), kUserEnv);
        EXPECT_FALSE(fs::exists(f.updates / "pending.zip"));
        EXPECT_LE(std::distance(fs::directory_iterator(f.updates), fs::directory_iterator()), 1)
            << "at most the one backup";
        fs::remove_all(f.root);
    }
}

TEST(OtaCrash, ARollBackKilledHalfWayEndsWithThePreviousAppAndDatabase)
{
    Folders f = freshInstall("roll-back");
    const fs::path database = f.root / "database.sqlite";
    writeFile(database, "old data");
    fs::copy_file(f.root / "new.zip", f.updates / "pending.zip");
    ASSERT_TRUE(runKilledAt(
        f, "rolling-back", [](OtaUpdater &ota) { ota.applyPendingUpdates(); },
        [&] {
            writeFile(database, "half migrated");
            return false;
        }));
    EXPECT_FALSE(fs::exists(f.app)) << "killed with the new app aside and the backup not yet back";

    EXPECT_EQ(relaunchState(f), "<h1>1.0.0</h1>");
    EXPECT_EQ(readFile(database), "old data");
    EXPECT_FALSE(fs::exists(f.app / ".database.sqlite.before-update"));
    fs::remove_all(f.root);
}

TEST(OtaCrash, AReceiveKilledMidWriteLeavesNoArchiveToRetry)
{
    Folders f = freshInstall("receive");
    const std::string bytes = readFile(f.root / "new.zip");
    ASSERT_TRUE(runKilledAt(f, "received-part", [&](OtaUpdater &ota) { ota.receiveUpdate(bytes, "pending.zip"); }));
    EXPECT_FALSE(fs::exists(f.updates / "pending.zip"));
    EXPECT_EQ(relaunchState(f), "<h1>1.0.0</h1>");
    fs::remove_all(f.root);
}
