// Bundle installation over real ZIP archives: the launch-time decision, the
// staging-and-swap install, and hostile or damaged archives, which must fail
// as a whole, write nothing outside the install and keep the previous one.
// (The post-install artisan commands need the app object; without one they
// are skipped here, and the real example bundle's run is boot_bundle_test.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "app_update_manager.h"
#include "zip_fixture.h"

using namespace ferro;
using namespace ferro::test;
namespace fs = std::filesystem;

namespace {

// Drives AppUpdateManager over a sandbox on disk: makeBundle writes the app.zip and optional
// bundled.version that a launch finds, launch runs one manager against them and returns its status
// and console text, and snapshot and inodeOf tell an untouched install from a rewritten one. The
// Documents folder outlives the launches of one test, so a later launch sees what an earlier one
// left, and the tests read as sequences. A replaced tree is removed in the background, so whatever
// lists or deletes Documents after a replacement has to call waitForRemovals first.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name goes into the sandbox, which keeps one test's install apart from
        // another's.
        root = ferro::test::freshSandbox("ferro-install",
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        docs = root / "Documents";
        bundle = root / "bundle";
        // Only Documents itself is made here. The updates folder that the tests later expect
        // beside app comes from the launch.
        fs::create_directories(docs);
        fs::create_directories(bundle);
    }
    void TearDown() override
    {
        // A removal may still be walking docs; deleting root at the same time would put two
        // deleters in one tree, and this form of remove_all throws on an error.
        AppUpdateManager::waitForRemovals();
        fs::remove_all(root);
    }

    void makeBundle(const std::vector<ZipItem> &items, std::optional<std::string> bundledVersion)
    {
        writeZip((bundle / "app.zip").string(), items);
        // An id written by an earlier call in the same test has to go, or nullopt would not mean
        // "no bundled.version".
        fs::remove(bundle / "bundled.version");
        if (bundledVersion) {
            writeFile(bundle / "bundled.version", *bundledVersion);
        }
    }

    // One launch: a fresh manager, as a new process makes; its console lines.
    InstallStatus launch(std::string *lines = nullptr, bool *updatesTried = nullptr)
    {
        AppUpdateManager manager(docs.string(), bundle.string());
        // Returning false says no update was applied, so the outcome rests on the bundle alone.
        // The flag is set but never cleared: a caller passes one that starts as false.
        manager.setPendingUpdateInstaller([updatesTried] {
            if (updatesTried) {
                *updatesTried = true;
            }
            return false;
        });
        ::testing::internal::CaptureStdout();
        // Output is captured around this call only; what the manager's constructor prints is not
        // part of the lines.
        InstallStatus status = manager.ensureAppExists();
        std::string out = ::testing::internal::GetCapturedStdout();
        if (lines) {
            *lines = out;
        }
        return status;
    }

    // Every path under root, with file contents, to prove nothing changed.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> all;
        // Hidden names are walked too, so a staging folder left in Documents counts as a change.
        // Links to folders are listed but not entered.
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            std::string key = fs::relative(it->path(), root).string();
            // A prefix test on the path relative to root: "bundle/app.zip" matches at 0 and is
            // left out as the launch's input, while "Documents/app/..." stays in.
            if (key.rfind("bundle", 0) == 0) {
                continue;
            }
            // is_regular_file follows links, so a link to a file is recorded by that file's
            // content; "<link>" stands for one leading to a folder or nowhere.
            all[key] = it->is_regular_file() ? readFile(it->path()) : (it->is_symlink() ? "<link>" : "<dir>");
        }
        return all;
    }

    fs::path root, docs, bundle;
};

// Tells whether a path is still the same file, which equal content cannot: a fresh copy of the
// same bytes has another inode. lstat looks at a link itself, and a missing path gives 0.
ino_t inodeOf(const fs::path &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// Two launches over one bundle: the first has no install to compare with, the second finds the id
// that the first recorded.
TEST_F(InstallTest, FirstLaunchInstallsAndRecordsTheVersionThenSameVersionLeavesItAlone)
{
    auto items = minimalApp("1.2.0", "FERROVANE_APP_VERSION_CODE=7\n");
    // An empty folder and an empty file carry no bytes, so an extractor that acts only when there
    // is data to write would lose both.
    items.push_back({"storage/empty/", "", ZipItem::Directory});
    items.push_back({"public/zero.txt", ""});
    makeBundle(items, "1.2.0b7");

    std::string lines;
    bool tried = false;
    ASSERT_EQ(launch(&lines, &tried), InstallStatus::Installed) << lines;
    EXPECT_TRUE(tried) << "a release bundle tries the pending updates";
    EXPECT_NE(lines.find("✅ App is ready (didExtract=true)"), std::string::npos) << lines;
    const fs::path app = docs / "app";
    EXPECT_EQ(readFile(app / "installed.version"), "1.2.0b7");
    EXPECT_EQ(readFile(app / "public/index.html"), "<h1>1.2.0</h1>");
    EXPECT_TRUE(fs::is_regular_file(app / "public/zero.txt"));
    EXPECT_EQ(fs::file_size(app / "public/zero.txt"), 0u);
    EXPECT_TRUE(fs::is_directory(app / "storage/empty"));
    // The comparison is with the whole set of names, dot names included, so a leftover under
    // whatever name fails it.
    EXPECT_EQ(std::set<std::string>({"app", "updates"}), [&] {
        std::set<std::string> names;
        for (auto &e : fs::directory_iterator(docs)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }()) << "no staging or aside folder is left";

    // Same bundle again: nothing is extracted, the files are the same files.
    writeFile(app / "storage/user-data.txt", "kept");
    // The user's file would vanish in a swap, and the inode would change if the page were written
    // again with the same text.
    const ino_t before = inodeOf(app / "public/index.html");
    ASSERT_EQ(launch(&lines), InstallStatus::Unchanged) << lines;
    EXPECT_NE(lines.find("✅ App already up to date with bundle id (1.2.0b7)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("✅ App is ready (didExtract=false)"), std::string::npos) << lines;
    EXPECT_EQ(inodeOf(app / "public/index.html"), before);
    EXPECT_EQ(readFile(app / "storage/user-data.txt"), "kept");
}

// Four bundles follow one another over the same Documents folder, so each step starts from the
// install that the previous one made.
TEST_F(InstallTest, AChangedOrDebugVersionExtractsAfreshAndDebugSkipsUpdates)
{
    makeBundle(minimalApp("1.0.0"), "1.0.0b0");
    ASSERT_EQ(launch(), InstallStatus::Installed);
    const fs::path app = docs / "app";

    // Any other id, a lower one included, replaces the install.
    makeBundle(minimalApp("0.9.0"), "0.9.0b0");
    // The marker is in no archive: if it is gone after the launch, the folder was replaced and not
    // merely written over.
    writeFile(app / "marker", "old install");
    std::string lines;
    ASSERT_EQ(launch(&lines), InstallStatus::Installed) << lines;
    EXPECT_NE(lines.find("📦 Bundle id (0.9.0b0) differs from current (1.0.0b0), updating from bundle"),
              std::string::npos)
        << lines;
    EXPECT_FALSE(fs::exists(app / "marker"));
    EXPECT_EQ(readFile(app / "installed.version"), "0.9.0b0");

    // A DEBUG bundle (any letter case) extracts at every launch and leaves
    // the pending updates alone.
    makeBundle(minimalApp("DEBUG"), "debug");
    // The second round matters most: the installed app then already comes from this very bundle,
    // which for a release id gives Unchanged. The flag is declared inside the loop so that each
    // round starts from false.
    for (int i = 0; i < 2; ++i) {
        writeFile(app / "marker", "old install");
        bool tried = false;
        ASSERT_EQ(launch(&lines, &tried), InstallStatus::Installed) << lines;
        EXPECT_FALSE(fs::exists(app / "marker")) << "launch " << i;
        EXPECT_FALSE(tried);
        EXPECT_NE(lines.find("🚧 DEBUG bundle: skipping pending OTA apply so local changes show"), std::string::npos);
    }

    // Without bundled.version the archive's .env gives the id.
    makeBundle(minimalApp("3.0.0", "FERROVANE_APP_VERSION_CODE=\"4\"\n"), std::nullopt);
    // Version 3.0.0 and code "4" give 3.0.0b4, the quotes dropped. The next launch reads the same
    // id from the archive, finds it in installed.version and leaves the app alone.
    ASSERT_EQ(launch(&lines), InstallStatus::Installed) << lines;
    EXPECT_NE(lines.find("✅ Read version id from .env without full extraction"), std::string::npos) << lines;
    EXPECT_EQ(readFile(app / "installed.version"), "3.0.0b4");
    EXPECT_EQ(launch(), InstallStatus::Unchanged);
}

TEST_F(InstallTest, TheReplacedTreeIsRemovedAfterTheSwapAndALeftoverRemovalIsFinished)
{
    makeBundle(minimalApp("1.0.0"), "1.0.0b0");
    ASSERT_EQ(launch(), InstallStatus::Installed);
    const fs::path app = docs / "app";
    // These files belong to the old install only. i / 20 spreads them over ten folders: 0 to 19 go
    // into "0", 180 to 199 into "9".
    for (int i = 0; i < 200; ++i) {
        writeFile(app / "vendor/many" / std::to_string(i / 20) / (std::to_string(i) + ".php"), "<?php\n");
    }
    // The folder's own inode: it would stay the same if the new files were written into the old
    // folder, and differs once another folder takes its place.
    const ino_t oldRoot = inodeOf(app);

    makeBundle(minimalApp("1.1.0"), "1.1.0b0");
    ASSERT_EQ(launch(), InstallStatus::Installed);
    // The new app is whole and in place at once; the old tree, wherever its
    // removal is, is no longer the app.
    EXPECT_EQ(readFile(app / "installed.version"), "1.1.0b0");
    EXPECT_NE(inodeOf(app), oldRoot);
    EXPECT_FALSE(fs::exists(app / "vendor/many"));
    // Until this returns, the old tree may still stand in docs under another name, so the names
    // are compared only afterwards.
    AppUpdateManager::waitForRemovals();
    auto names = [&] {
        std::set<std::string> all;
        for (auto &e : fs::directory_iterator(docs)) {
            all.insert(e.path().filename().string());
        }
        return all;
    };
    EXPECT_EQ(names(), (std::set<std::string>{"app", "updates"}));

    // A removal that a launch did not finish (it was killed) is finished by
    // the next manager over the folder, which leaves the app alone.
    const fs::path cut = docs / ".app.removing-1-0-0";
    writeFile(cut / "vendor/left/over.php", "<?php\n");
    // Making the manager is enough to start the clean-up; ensureAppExists is not called on this
    // one.
    AppUpdateManager next(docs.string(), bundle.string());
    AppUpdateManager::waitForRemovals();
    EXPECT_EQ(names(), (std::set<std::string>{"app", "updates"}));
    EXPECT_TRUE(next.hasRunnableApp());
}

// One good install serves as the baseline for all cases. Nothing resets it between them, since a
// refused archive must leave it exactly as it was.
TEST_F(InstallTest, HostileArchivesFailWholeWriteNothingOutsideAndKeepTheOldInstall)
{
    makeBundle(minimalApp("1.0.0"), "1.0.0b0");
    ASSERT_EQ(launch(), InstallStatus::Installed);
    writeFile(docs / "app/storage/user-data.txt", "kept");

    struct Case {
        const char *what;
        ZipItem item;
    };
    // The names lead out in different ways. From Documents/app, "public/../../evil.txt" enters
    // public, goes up twice and lands in Documents; the link target "../../../evil.txt", counted
    // from public, lands in root. A backslash is an ordinary character in a POSIX file name, yet
    // those entries must be refused as well.
    const std::vector<Case> cases = {
        {"parent entry", {"../evil.txt", "x"}},
        {"deep parent entry", {"public/../../evil.txt", "x"}},
        {"parent folder entry", {"../evil/", "", ZipItem::Directory}},
        {"absolute entry", {(root / "evil.txt").string(), "x"}},
        {"backslash parent", {"..\\evil.txt", "x"}},
        {"backslash inside", {"public\\..\\..\\evil.txt", "x"}},
        {"link leading out", {"public/link", "../../../evil.txt", ZipItem::Symlink}},
        {"absolute link", {"public/link", "/etc/passwd", ZipItem::Symlink}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto items = minimalApp("2.0.0");
        items.push_back(c.item);
        // The hostile entry comes last, after good ones, and a file beside
        // the link's target name tries to go through it.
        if (c.item.kind == ZipItem::Symlink) {
            items.push_back({"public/link/inner.txt", "through the link"});
        }
        makeBundle(items, "2.0.0b0");
        // Taken after the bundle is written and before the launch, so that any difference comes
        // from the launch alone.
        const auto before = snapshot();
        std::string lines;
        EXPECT_EQ(launch(&lines), InstallStatus::Failed) << lines;
        EXPECT_NE(lines.find("❌ Failed to extract bundled app: "), std::string::npos) << lines;
        EXPECT_NE(lines.find("outside the destination"), std::string::npos) << lines;
        EXPECT_EQ(snapshot(), before) << "nothing written anywhere, the old install untouched";
        // The two places where the escaping names of the table would land, checked by path besides
        // the snapshot.
        EXPECT_FALSE(fs::exists(root / "evil.txt"));
        EXPECT_FALSE(fs::exists(docs / "evil.txt"));
    }

    // A NUL inside a name: the reader shows it as a blank, so the raw name
    // is patched into a built archive.
    auto items = minimalApp("2.0.0");
    items.push_back({"public/evilQ.txt", "x"});
    makeBundle(items, "2.0.0b0");
    {
        std::string bytes = readFile(bundle / "app.zip");
        // A ZIP stores a name twice, in the local header and in the central directory, so each
        // occurrence is patched. One byte replaces another, which keeps all offsets valid, and a
        // patched name no longer matches, which ends the loop.
        for (std::size_t at; (at = bytes.find("evilQ")) != std::string::npos;) {
            bytes[at + 4] = '\0';
        }
        writeFile(bundle / "app.zip", bytes);
    }
    const auto before = snapshot();
    std::string lines;
    EXPECT_EQ(launch(&lines), InstallStatus::Failed) << lines;
    // The line has to mention the NUL: a failure for some other reason, such as an archive broken
    // by the patching, would not pass.
    EXPECT_NE(lines.find("NUL"), std::string::npos) << lines;
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(readFile(docs / "app/installed.version"), "1.0.0b0");
}

TEST_F(InstallTest, DamagedOrIncompleteBundlesFailAndTheOldInstallStaysUsable)
{
    makeBundle(minimalApp("1.0.0"), "1.0.0b0");
    ASSERT_EQ(launch(), InstallStatus::Installed);
    const fs::path app = docs / "app";

    // The damage is a function because it is done to the shared bundle folder right before its own
    // launch; line is a part of the console text that tells this failure from the others.
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *line;
    };
    const std::vector<Case> cases = {
        {"checksum mismatch",
         [&] {
             makeBundle(minimalApp("2.0.0"), "2.0.0b0");
             // The archive still opens; the damage sits in the data of one entry and shows only
             // during extraction, hence a different message from the next two cases.
             corruptData((bundle / "app.zip").string(), "<h1>2.0.0</h1>");
         },
         "❌ Failed to extract bundled app: "},
        {"truncated archive",
         [&] {
             makeBundle(minimalApp("2.0.0"), "2.0.0b0");
             // A ZIP's central directory is at its end, so half a file has none and cannot be
             // opened at all.
             fs::resize_file(bundle / "app.zip", fs::file_size(bundle / "app.zip") / 2);
         },
         "Failed to open ZIP archive"},
        {"not an archive",
         [&] {
             makeBundle(minimalApp("2.0.0"), "2.0.0b0");
             writeFile(bundle / "app.zip", "this is not a zip file");
         },
         "Failed to open ZIP archive"},
        {"no bootstrap scripts",
         [&] {
             // A sound archive with a version, but without the scripts that make an app runnable:
             // extracting without error is not enough to replace the install.
             makeBundle({{".env", "FERROVANE_APP_VERSION=2.0.0\n"}, {"public/index.html", "new"}}, "2.0.0b0");
         },
         "missing vendor/ferrovane/mobile/bootstrap/ios/ferro.php"},
        {"no app.zip",
         [&] {
             fs::remove(bundle / "app.zip");
             // The new id makes an install due; with the old one there would be nothing to do and
             // the missing archive would not count.
             writeFile(bundle / "bundled.version", "2.0.0b0");
         },
         "❌ No bundled app.zip found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const auto before = snapshot();
        std::string lines;
        EXPECT_EQ(launch(&lines), InstallStatus::Failed) << lines;
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        EXPECT_NE(lines.find("keeping the installed app"), std::string::npos) << lines;
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(readFile(app / "public/index.html"), "<h1>1.0.0</h1>");
        // A second manager judges by the folders alone, with no memory of the failed launch.
        EXPECT_TRUE(AppUpdateManager(docs.string(), bundle.string()).hasRunnableApp());
    }
}

// Without bundled.version the launch reads the version id from the archive;
// when there is none, the line says which file lacked what.
TEST_F(InstallTest, AnArchiveWithoutAVersionIdSaysWhatIsMissing)
{
    const std::string scripts = "vendor/ferrovane/mobile/bootstrap/ios/";
    // Takes the items by value and adds the three bootstrap scripts, so that the cases differ only
    // in where a version id could come from.
    auto appWith = [&](std::vector<ZipItem> items) {
        for (const char *script : {"ferro.php", "persistent.php", "artisan.php"}) {
            items.push_back({scripts + script, "<?php"});
        }
        return items;
    };
    struct Case {
        const char *what;
        std::vector<ZipItem> items;
        const char *line;
    };
    // Version sources from none to one that works. The bytes 0xff and 0xfe occur in no UTF-8 text,
    // so that .version must be reported as unreadable and not as absent.
    const Case cases[] = {
        {".env without the version", appWith({{".env", "APP_NAME=Test\n"}}),
         "❌ No version id in ZIP: .env without FERROVANE_APP_VERSION, no .version"},
        {".env without the version, .version not UTF-8",
         appWith({{".env", "APP_NAME=Test\n"}, {".version", "\xff\xfe"}}),
         "❌ No version id in ZIP: .env without FERROVANE_APP_VERSION, .version not UTF-8"},
        {"neither file", appWith({}), "❌ No .env or .version found in ZIP"},
        {".env without the version, a .version", appWith({{".env", "APP_NAME=Test\n"}, {".version", "3.1\n"}}),
         "✅ Read version id from .version without full extraction"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AppUpdateManager::waitForRemovals(); // the replaced install's, in the background
        // Emptying Documents makes each case a first launch, with no recorded id from the case
        // before.
        fs::remove_all(docs);
        fs::create_directories(docs);
        makeBundle(c.items, std::nullopt);
        std::string lines;
        // The status is left unchecked; the case is about the line that names the source of the id
        // or what it lacked.
        launch(&lines);
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        // The two messages exclude each other: a file that is there but holds no id must not also
        // be reported as not found.
        if (std::string(c.line).find("No version id") != std::string::npos) {
            EXPECT_EQ(lines.find("No .env or .version found"), std::string::npos) << lines;
        }
    }
}

TEST_F(InstallTest, AFailedFirstInstallIsNoInstallAndTheNextLaunchTriesAgain)
{
    makeBundle(minimalApp("1.0.0"), "1.0.0b0");
    corruptData((bundle / "app.zip").string(), "<h1>1.0.0</h1>");
    std::string lines;
    EXPECT_EQ(launch(&lines), InstallStatus::Failed);
    EXPECT_NE(lines.find("❌ No runnable app is installed (didExtract=false)"), std::string::npos) << lines;
    EXPECT_FALSE(fs::exists(docs / "app/installed.version"));
    EXPECT_FALSE(AppUpdateManager(docs.string(), bundle.string()).hasRunnableApp());

    // The same id as the broken bundle. It installs because the failure recorded nothing that
    // could make this launch look up to date.
    makeBundle(minimalApp("1.0.0"), "1.0.0b0");
    EXPECT_EQ(launch(), InstallStatus::Installed);
}

TEST_F(InstallTest, NamesAreComposedLinksInsideAreSkippedAndAnInterruptedSwapIsUndone)
{
    auto items = minimalApp("1.0.0");
    items.push_back({"public/cafe\xcc\x81.txt", "decomposed"}); // "e" + combining acute
    // This link stays inside the app, so unlike the links of the hostile archives it does not fail
    // the install; it is just left out.
    items.push_back({"public/inside-link", "index.html", ZipItem::Symlink});
    makeBundle(items, "1.0.0b0");
    ASSERT_EQ(launch(), InstallStatus::Installed);
    // The archive's name ends in "e" and U+0301 (bytes 65 cc 81) before the extension; on disk it
    // must be the single U+00E9 (c3 a9), and the longer spelling must not exist.
    EXPECT_EQ(readFile(docs / "app/public/caf\xc3\xa9.txt"), "decomposed");
    EXPECT_FALSE(fs::exists(docs / "app/public/cafe\xcc\x81.txt"));
    // symlink_status looks at the link itself. Plain exists would follow it and also report a
    // dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs / "app/public/inside-link"))) << "links are never created";

    // A crash between the swap's two renames leaves the old install aside
    // and no app folder: the next start puts it back.
    fs::rename(docs / "app", docs / ".app.previous");
    // The constructor does the recovery: the app is asked for without a call to ensureAppExists.
    AppUpdateManager manager(docs.string(), bundle.string());
    EXPECT_TRUE(manager.hasRunnableApp());
    EXPECT_EQ(readFile(docs / "app/installed.version"), "1.0.0b0");
}

TEST_F(InstallTest, AnArchivesOwnInstalledVersionIsNotTrusted)
{
    auto items = minimalApp("1.0.0");
    // Relies on minimalApp listing .env first; with another order this would overwrite some other
    // file and leave the version in place.
    items[0].data = "APP_NAME=NoVersion\n"; // the .env yields no id
    items.push_back({"installed.version", "9.9.9b9"});
    // bundled.version still supplies an id, so the install goes ahead, but that id is not what
    // gets recorded: with none in the .env, installed.version is left out, and the archive's own
    // 9.9.9b9 is dropped.
    makeBundle(items, "1.0.0b0");
    std::string lines;
    EXPECT_EQ(launch(&lines), InstallStatus::Installed) << lines;
    EXPECT_NE(lines.find("⚠️ Could not determine app version id for installed.version file"), std::string::npos);
    EXPECT_FALSE(fs::exists(docs / "app/installed.version")) << "so the next launch installs again";
}
