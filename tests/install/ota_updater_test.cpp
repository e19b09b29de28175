// Over-the-air updates over real archives and folders: order of the
// archives, the kept .env and version id, one backup, refused archives
// (incomplete, damaged, hostile) leaving the install byte-identical and
// moved aside, a failed post-install step rolled back, a failed second
// rename putting the old app back, an app that cannot run replaced by the
// backup, and received archives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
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

// Its version equals that of the first installed app, and USER_SETTING appears in no update
// archive written here, so an exact match after an update proves that this file was kept rather
// than merged or replaced.
const std::string kUserEnv = "APP_NAME=Test\nFERROVANE_APP_VERSION=1.0.0\nUSER_SETTING=mine\n";

// Maps each path below the folder to its bytes. Folders get a marker instead of content, so
// comparing two snapshots also reveals an empty folder that was added or removed. Times and
// permissions are not compared.
std::map<std::string, std::string> snapshot(const fs::path &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        files[name] = entry.is_regular_file() ? readFile(entry.path()) : std::string("<dir>");
    }
    return files;
}

// The names come in no particular order, so callers check the count before they use the first one.
// The folder must exist, because the iterator throws otherwise.
std::vector<std::string> namesIn(const fs::path &folder, const std::string &prefix)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // A search that may only match at position 0 is a prefix test: a name with the prefix
        // further in is not taken.
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Gives each test its own sandbox with version 1.0.0 installed, a database beside the Documents
// folder, and a manager and updater working on them. Tests drop archives into updates, run the
// updater and judge the result from the files on disk and from postInstalls. A further launch is
// played by another updater from makeUpdater over the same folders.
class OtaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ferro::test::freshSandbox("ferro-ota", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        docs = root / "Documents";
        app = docs / "app";
        updates = docs / "updates";
        database = root / "database.sqlite";
        // The database lies outside the app folder, so swapping app folders alone neither saves
        // nor restores it. The tests therefore check its content separately.
        writeFile(database, "old data");
        manager = std::make_unique<AppUpdateManager>(docs.string(), "");
        // The installed app: version 1.0.0 with the user's own .env.
        writeZip((root / "old.zip").string(), minimalApp("1.0.0"));
        std::string error;
        ASSERT_TRUE(extractZip((root / "old.zip").string(), app.string(), &error)) << error;
        // Replaces the .env that came out of the archive. This has to come before the version file
        // is made, because the version id follows the .env in the app folder.
        writeFile(app / ".env", kUserEnv);
        ASSERT_TRUE(manager->createInstalledVersionFile(app.string()));
        ota = makeUpdater();
    }
    void TearDown() override { fs::remove_all(root); }

    // The hook counts its runs and reports success; a test that needs a failing step sets its own
    // hook afterwards. The hook holds a pointer to the fixture, so an updater must not outlive the
    // test.
    std::unique_ptr<OtaUpdater> makeUpdater()
    {
        auto updater = std::make_unique<OtaUpdater>(*manager, database.string());
        updater->setPostInstall([this] {
            ++postInstalls;
            return true;
        });
        return updater;
    }

    // An update archive of 'version' whose .env differs from the user's.
    void writeUpdate(const std::string &name, const std::string &version)
    {
        // The additional line marks the archive's .env: finding ARCHIVE_ONLY=1 in the installed
        // app means that this file was used and not the user's.
        writeZip((updates / name).string(), minimalApp(version, "ARCHIVE_ONLY=1\n"));
    }

    // Covers the working items of an install: the extraction folder, the set-aside .env and the
    // swap journal. Backups are left out, since a successful update keeps one; each test checks
    // those itself.
    void expectNoLeftovers()
    {
        EXPECT_TRUE(namesIn(updates, "extracted_").empty());
        EXPECT_FALSE(fs::exists(updates / ".env.stash"));
        EXPECT_FALSE(fs::exists(updates / ".swap-journal"));
    }

    // The archive went to updates/rejected/ with its bytes.
    void expectRejected(const std::string &name, const std::string &bytes)
    {
        // The caller has to read the bytes before it runs the updater, because a refused archive
        // is no longer under its first name afterwards.
        EXPECT_FALSE(fs::exists(updates / name));
        EXPECT_EQ(readFile(updates / "rejected" / name), bytes);
    }

    fs::path root, docs, app, updates, database;
    std::unique_ptr<AppUpdateManager> manager;
    // Declared after the manager it refers to, so it is destroyed first and never holds a dangling
    // reference.
    std::unique_ptr<OtaUpdater> ota;
    // Counts over all updaters of one test, not per updater.
    int postInstalls = 0;
};

} // namespace

TEST_F(OtaTest, PendingFirstThenTheOthersOneLaunchAtATime)
{
    // By name, other.zip sorts before pending.zip, so plain alphabetical order would install 3.0.0
    // first and fail the checks below.
    writeUpdate("other.zip", "3.0.0");
    writeUpdate("pending.zip", "2.0.0");
    writeUpdate("UPPER.ZIP", "4.0.0");

    ASSERT_TRUE(ota->applyPendingUpdates());
    // The page tells which code is installed. The version id cannot, as it stays at 1.0.0 with the
    // kept .env.
    EXPECT_EQ(readFile(app / "public/index.html"), "<h1>2.0.0</h1>");
    EXPECT_EQ(readFile(app / ".env"), kUserEnv) << "the user's .env wins over the archive's";
    EXPECT_EQ(readFile(app / "installed.version"), "1.0.0b0") << "the kept .env keeps the version id";
    EXPECT_FALSE(fs::exists(updates / "pending.zip"));
    EXPECT_TRUE(fs::exists(updates / "other.zip"));
    auto backups = namesIn(updates, "backup_");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(readFile(updates / backups[0] / "public/index.html"), "<h1>1.0.0</h1>");
    // The database copy lies inside the backup folder, so the old app and the data that fits it
    // stay together.
    EXPECT_EQ(readFile(updates / backups[0] / ".database.sqlite.before-update"), "old data");
    EXPECT_EQ(postInstalls, 1);
    expectNoLeftovers();

    // Next launch: the other archive, still one backup (the newest).
    writeFile(database, "data of 2.0.0");
    auto next = makeUpdater();
    ASSERT_TRUE(next->applyPendingUpdates());
    EXPECT_EQ(readFile(app / "public/index.html"), "<h1>3.0.0</h1>");
    EXPECT_EQ(readFile(app / ".env"), kUserEnv);
    backups = namesIn(updates, "backup_");
    ASSERT_EQ(backups.size(), 1u);
    // The backup holding 1.0.0 has given way to one holding 2.0.0. The database was changed
    // between the launches so that a copy left from the first one, "old data", would be noticed.
    EXPECT_EQ(readFile(updates / backups[0] / "public/index.html"), "<h1>2.0.0</h1>");
    EXPECT_EQ(readFile(updates / backups[0] / ".database.sqlite.before-update"), "data of 2.0.0");

    // An upper-case extension is never tried.
    EXPECT_FALSE(makeUpdater()->applyPendingUpdates());
    EXPECT_TRUE(fs::exists(updates / "UPPER.ZIP"));
    EXPECT_EQ(postInstalls, 2);
}

TEST_F(OtaTest, WithoutAnInstalledEnvTheArchivesIsUsed)
{
    fs::remove(app / ".env");
    writeUpdate("pending.zip", "2.0.0");
    ASSERT_TRUE(ota->applyPendingUpdates());
    EXPECT_NE(readFile(app / ".env").find("ARCHIVE_ONLY=1"), std::string::npos);
    EXPECT_EQ(readFile(app / "installed.version"), "2.0.0b0");
}

TEST_F(OtaTest, AnUpdateHoldsEveryScriptTheRuntimesLoad)
{
    // Paths ending in a slash are created as folders, the others as files containing just "x":
    // validity depends on what is present, not on what the scripts contain.
    const std::string scripts = "vendor/ferrovane/mobile/bootstrap/ios/";
    const std::vector<std::string> all = {".env", "vendor/", scripts + "ferro.php", scripts + "persistent.php",
                                          scripts + "artisan.php"};
    struct Case {
        std::vector<std::string> items;
        bool valid;
    };
    const Case cases[] = {
        {all, true},
        {{".env", "vendor/", scripts + "ferro.php"}, false}, // the request script only
        {{".env", "vendor/", scripts + "ferro.php", scripts + "persistent.php"}, false},
        {{".env", "vendor/", scripts + "persistent.php", scripts + "artisan.php"}, false},
        {{"vendor/", scripts + "ferro.php", scripts + "persistent.php", scripts + "artisan.php"}, false},
        {{".env", "vendor/", "vendor/ferrovane/quillet/bootstrap/ios/ferro.php"}, false},
        {{".env", "vendor/"}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new folder for each case, so that files from the complete first case cannot make a
        // later, incomplete one pass. The number is raised here already, so a failure in valid-0
        // is reported as 1.
        fs::path folder = root / ("valid-" + std::to_string(n++));
        for (const std::string &item : c.items) {
            if (item.back() == '/') {
                fs::create_directories(folder / item);
            } else {
                writeFile(folder / item, "x");
            }
        }
        EXPECT_EQ(OtaUpdater::isValidApp(folder.string()), c.valid) << n;
    }
}

TEST_F(OtaTest, RefusedArchivesLeaveTheInstallUntouched)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    };
    const std::string outside = (root / "evil").string();
    const Case cases[] = {
        {"no bootstrap script",
         [](const std::string &path) {
             auto items = minimalApp("2.0.0");
             std::erase_if(items, [](const ZipItem &i) { return i.name.find("ferro.php") != std::string::npos; });
             writeZip(path, items);
         }},
        {".env, vendor/ and the request script only",
         [](const std::string &path) {
             writeZip(path, {{".env", "FERROVANE_APP_VERSION=2.0.0\n"},
                             {"vendor/", "", ZipItem::Directory},
                             {"vendor/ferrovane/mobile/bootstrap/ios/ferro.php", "<?php"}});
         }},
        {"no .env",
         [](const std::string &path) {
             auto items = minimalApp("2.0.0");
             std::erase_if(items, [](const ZipItem &i) { return i.name == ".env"; });
             writeZip(path, items);
         }},
        {"bad CRC",
         [](const std::string &path) {
             writeZip(path, minimalApp("2.0.0"));
             corruptData(path, "<h1>2.0.0");
         }},
        {"entry ../evil",
         [](const std::string &path) {
             auto items = minimalApp("2.0.0");
             // Seen from an extraction folder in updates, the three steps up lead to updates,
             // Documents and then the sandbox root. An entry that got out would thus land at
             // root/evil, the path the loop looks for.
             items.push_back({"../../../evil", "owned"});
             writeZip(path, items);
         }},
        {"absolute entry",
         [outside](const std::string &path) {
             auto items = minimalApp("2.0.0");
             items.push_back({outside, "owned"});
             writeZip(path, items);
         }},
        {"link out of the folder",
         [outside](const std::string &path) {
             auto items = minimalApp("2.0.0");
             items.push_back({"public/link", outside, ZipItem::Symlink});
             writeZip(path, items);
         }},
        {"not an archive", [](const std::string &path) { writeFile(path, "PK but not really"); }},
    };
    // One snapshot serves all cases, because none of them may change the app.
    const auto before = snapshot(app);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = (updates / "pending.zip").string();
        c.make(archive);
        const std::string bytes = readFile(archive);
        EXPECT_FALSE(ota->applyPendingUpdates());
        EXPECT_EQ(snapshot(app), before);
        EXPECT_FALSE(fs::exists(root / "evil"));
        // Each case uses the same archive name, so the file refused in the previous round must be
        // replaced by the current one for the bytes to match.
        expectRejected("pending.zip", bytes);
        EXPECT_TRUE(namesIn(updates, "backup_").empty());
        expectNoLeftovers();
        EXPECT_FALSE(ota->applyPendingUpdates()) << "nothing is left to try again";
    }
    // Refusal comes before the swap, so the post-install step has not run in any round.
    EXPECT_EQ(postInstalls, 0);
}

TEST_F(OtaTest, AFailedPostInstallStepRollsBackAppAndDatabase)
{
    writeUpdate("pending.zip", "2.0.0");
    const std::string bytes = readFile(updates / "pending.zip");
    const auto before = snapshot(app);
    // The failing migrations wrote to the database before they failed.
    ota->setPostInstall([this] {
        ++postInstalls;
        // Without this write the database would hold "old data" anyway, and the check below could
        // not tell a restored database from an untouched one.
        writeFile(database, "half migrated");
        return false;
    });
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ota->applyPendingUpdates());
    const std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(postInstalls, 1);
    EXPECT_EQ(snapshot(app), before) << lines;
    EXPECT_EQ(readFile(database), "old data") << "the database from before the update";
    EXPECT_NE(lines.find("♻️ Rolled back to the previous app"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("✅ App update installed successfully"), std::string::npos) << lines;
    expectRejected("pending.zip", bytes);
    EXPECT_TRUE(namesIn(updates, "backup_").empty()) << "the backup is the app again";
    EXPECT_FALSE(fs::exists(database.string() + ".restoring"));
    expectNoLeftovers();
}

TEST_F(OtaTest, AnAppThatCannotRunIsReplacedByTheNewestBackupThenByTheBundle)
{
    writeUpdate("pending.zip", "2.0.0");
    ASSERT_TRUE(ota->applyPendingUpdates());
    // As an update checked for the request script only left it.
    fs::remove(app / "vendor/ferrovane/mobile/bootstrap/ios/persistent.php");
    // The backup holds the plain user .env and "old data". Changing both now shows which parts
    // come from the backup and which stay current.
    writeFile(app / ".env", kUserEnv + "CHANGED_SINCE=1\n");
    writeFile(database, "data written since");

    ota->attach();
    ::testing::internal::CaptureStdout();
    // The status is Unchanged although the app folder was replaced by the backup.
    EXPECT_EQ(manager->ensureAppExists(), InstallStatus::Unchanged);
    std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("♻️ Restored the update backup in place of the app that cannot run"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("✅ App is ready"), std::string::npos) << lines;
    EXPECT_TRUE(manager->hasRunnableApp());
    EXPECT_EQ(readFile(app / "public/index.html"), "<h1>1.0.0</h1>");
    EXPECT_EQ(readFile(app / ".env"), kUserEnv + "CHANGED_SINCE=1\n") << "the user's .env goes with the app";
    // Unlike a roll-back after a failed post-install step, this restore leaves the database alone,
    // so nothing written since the update is lost.
    EXPECT_EQ(readFile(database), "data written since") << "the data stays";
    EXPECT_FALSE(fs::exists(app / ".database.sqlite.before-update"));
    EXPECT_TRUE(namesIn(updates, "backup_").empty());
    expectNoLeftovers();

    // No backup left, and this manager has no bundle: nothing runs, and
    // the launch says so.
    fs::remove(app / "vendor/ferrovane/mobile/bootstrap/ios/artisan.php");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(manager->ensureAppExists(), InstallStatus::Failed);
    lines = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("📦 Falling back to the bundled app"), std::string::npos) << lines;
    EXPECT_NE(lines.find("❌ No runnable app is installed"), std::string::npos) << lines;
}

TEST_F(OtaTest, AFailedSecondRenamePutsTheOldAppBack)
{
    writeUpdate("pending.zip", "2.0.0");
    const auto before = snapshot(app);
    ota->setStepHook([&](std::string_view step) {
        if (step == "moved-old") {
            // The new folder vanishes between the two renames.
            for (const std::string &name : namesIn(updates, "extracted_")) {
                // With its source gone, the second rename must fail while the old app is already
                // aside. The names were collected beforehand, so the folder is not being iterated
                // while it changes.
                fs::rename(updates / name, root / "stolen");
            }
        }
    });
    EXPECT_FALSE(ota->applyPendingUpdates());
    EXPECT_EQ(snapshot(app), before);
    EXPECT_TRUE(namesIn(updates, "backup_").empty());
    // The swap failed, not the archive, so it stays in place for another try instead of moving to
    // rejected.
    EXPECT_TRUE(fs::exists(updates / "pending.zip"));
    expectNoLeftovers();
    EXPECT_EQ(postInstalls, 0);
}

TEST_F(OtaTest, ReceivedArchivesArePlainNamesWrittenWhole)
{
    for (const char *bad : {"", ".", "..", "a/b", "../pending.zip"}) {
        EXPECT_FALSE(ota->receiveUpdate("bytes", bad)) << bad;
    }
    // The explicit length of 7 keeps the characters after the zero byte; built from the bare
    // literal, the name would be just "a".
    EXPECT_FALSE(ota->receiveUpdate("bytes", std::string("a\0b.zip", 7)));
    EXPECT_TRUE(fs::is_empty(updates));

    // Built outside updates, so that only receiveUpdate can have put the archive there.
    writeZip((root / "update.zip").string(), minimalApp("2.0.0"));
    const std::string bytes = readFile(root / "update.zip");
    ASSERT_TRUE(ota->receiveUpdate(bytes, "pending.zip"));
    EXPECT_EQ(readFile(updates / "pending.zip"), bytes);
    EXPECT_FALSE(fs::exists(updates / "pending.zip.part"));
    ASSERT_TRUE(ota->applyPendingUpdates());
    EXPECT_EQ(readFile(app / "public/index.html"), "<h1>2.0.0</h1>");
}
