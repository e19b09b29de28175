// Over-the-air updates of the real example app, built here from the
// bundle's app.zip with one more migration: installed with the user's .env
// kept and one backup, its migration run by the classic console runner, and
// the app serving afterwards. A damaged archive and one with only .env,
// vendor/ and the request script are refused and moved aside; an update
// whose migration fails is rolled back, database included; an installed app
// that cannot run is replaced by the backup, then by the bundle's app. The
// installed app serves after each.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app_paths.h"
#include "app_update_manager.h"
#include "classic_runner.h"
#include "ferrovane_app.h"
#include "ota_updater.h"
#include "php_environment.h"
#include "php_launch_environment.h"
#include "runtime_context.h"
#include "files.h"
#include "zip_fixture.h"

using namespace ferro;
using namespace ferro::test;
namespace fs = std::filesystem;

namespace {

// Takes the example app through update, rollback and fallback in one sandbox that the tests share
// in order: the second needs the first one's update, the third its backup. A test places a
// pending.zip or breaks the app on disk, then calls launch, which prepares PHP, attaches the
// updater and asks the manager for an app. Results are judged by console text, file snapshots, the
// SQLite tables and a request for the home page. This initialiser points the home and temporary
// folders into the sandbox before any test runs.
const fs::path root = [] {
    fs::path dir = sandboxRemovedAtExit("ferro-ota-app");
    setenv("FERROVANE_HOME", (dir / "home").c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (dir / "tmp").c_str(), 1);
    return dir;
}();
// These three build on root and have to stay below it: namespace variables of one file are
// initialised in the order of their definitions.
const fs::path docs = root / "home/Documents";
const fs::path app = docs / "app";
const fs::path updates = docs / "updates";

struct Launch {
    InstallStatus status;
    std::string lines;
};

// One launch's first steps: environment, the updater's recovery, install.
Launch launch()
{
    // Static, so that one app object is made at the first launch and stays alive for later
    // launches and for the page requests between them.
    static FerrovaneApp appObject;
    AppPaths::setBundleDir(FERRO_EXAMPLE_BUNDLE);
    RuntimeContext::shared().appPath = [] { return app.string(); };
    ::testing::internal::CaptureStdout();
    PhpEnvironment::preparePhpEnvironment();
    AppUpdateManager manager(docs.string(), FERRO_EXAMPLE_BUNDLE);
    OtaUpdater ota(manager);
    // Comes before ensureAppExists because that is the call in which the manager turns to its
    // installer of pending updates.
    ota.attach();
    InstallStatus status = manager.ensureAppExists();
    return {status, ::testing::internal::GetCapturedStdout()};
}

int homePageStatus()
{
    ::testing::internal::CaptureStdout();
    ClassicRun run = ClassicRunner::request({"GET", "/", std::nullopt, std::nullopt, {}});
    ::testing::internal::GetCapturedStdout();
    // "HTTP/1.1 " is nine characters long, so for "HTTP/1.1 200 OK" atoi starts at "200" and stops
    // at the blank. Output that does not begin like this gives 0, which is no HTTP status.
    return run.output.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(run.output.c_str() + 9) : 0;
}

// Its table is the visible trace of a migration that ran: tablesAndMigrations looks for ota_marks
// by name.
const std::string kMarksMigration = R"(<?php
use Illuminate\Database\Migrations\Migration;
use Illuminate\Database\Schema\Blueprint;
use Illuminate\Support\Facades\Schema;

return new class extends Migration {
    public function up(): void { Schema::create('ota_marks', function (Blueprint $t) { $t->id(); }); }
    public function down(): void { Schema::dropIfExists('ota_marks'); }
};
)";

// Creates a table, then fails, as a broken migration of an update does.
const std::string kFailingMigration = R"(<?php
use Illuminate\Database\Migrations\Migration;
use Illuminate\Database\Schema\Blueprint;
use Illuminate\Support\Facades\Schema;

return new class extends Migration {
    public function up(): void
    {
        Schema::create('half_done', function (Blueprint $t) { $t->id(); });
        throw new RuntimeException('this migration fails');
    }
};
)";

// The bundle's app with a new migration (a file name under
// database/migrations/ and its text), a marker file and an .env of its own.
void buildUpdate(const fs::path &path, const std::string &migrationName = "2099_01_01_000000_create_ota_marks_table",
                 const std::string &migration = kMarksMigration, const std::string &marker = "update 2")
{
    // The update is a patched copy, so the bundle's own archive stays as it is for the launches
    // that fall back to it.
    fs::copy_file(FERRO_EXAMPLE_BUNDLE "/app.zip", path, fs::copy_options::overwrite_existing);
    int code = 0;
    zip_t *archive = zip_open(path.c_str(), 0, &code);
    ASSERT_NE(archive, nullptr);
    // Differs from the installed .env in version and content, so an update that replaced the
    // user's file would be noticed.
    static const std::string env = "APP_NAME=Notes\nDB_CONNECTION=sqlite\nFERROVANE_APP_VERSION=9.9.9\n";
    const std::string migrationPath = "database/migrations/" + migrationName + ".php";
    // Holds pointers to the texts, not copies. With 0 as its last argument zip_source_buffer takes
    // no ownership either, so the strings must stay alive until the archive is closed.
    const std::pair<std::string, const std::string *> files[] = {
        {migrationPath, &migration},
        {"public/ota-marker.txt", &marker},
        {".env", &env},
    };
    // ZIP_FL_OVERWRITE lets an entry take the place of one with the same name; without it, adding
    // a name that the archive already holds fails.
    for (const auto &[name, text] : files) {
        zip_source_t *source = zip_source_buffer(archive, text->data(), text->size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0)
            << zip_strerror(archive);
    }
    ASSERT_EQ(zip_close(archive), 0); // zip_close reads the sources: they outlive it
}

// Whether the tables "ota_marks" and "half_done" exist, and the last
// migration recorded, read from the app's database with the PHP command line.
std::string tablesAndMigrations()
{
    // The database lies outside the app folder, so swapping the app back does not undo a
    // migration; the data has to be restored separately.
    const fs::path db = root / "home/ApplicationSupport/database/database.sqlite";
    const fs::path script = root / "inspect.php";
    // Prints one line to compare. After the good update it is "ota_marks:1:" and the migration's
    // name; a table left by the failing one would add "half_done:" before the name.
    writeFile(script, R"(<?php
$p = new PDO('sqlite:' . $argv[1]);
$has = fn ($t) => $p->query("select count(*) from sqlite_master where name = '$t'")->fetchColumn();
echo 'ota_marks:', $has('ota_marks'), ':', $has('half_done') ? 'half_done:' : '',
    $p->query('select migration from migrations order by id desc limit 1')->fetchColumn();
)");
    std::string command = std::string(FERRO_PHP_CLI) + " " + script.string() + " " + db.string();
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
}

// Maps relative path to content for regular files only. Folders and empty directories do not
// count, and the map's order makes two snapshots comparable however the folder is walked.
std::map<std::string, std::string> snapshot(const fs::path &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
        }
    }
    return files;
}

// Goes by the "backup_" prefix, so the rejected folder beside the backups is not counted.
std::vector<std::string> backupsIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("backup_", 0) == 0) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

} // namespace

TEST(OtaApp, UpdateOfTheExampleAppKeepsTheEnvMigratesAndServes)
{
    Launch first = launch();
    ASSERT_EQ(first.status, InstallStatus::Installed) << first.lines;
    // Fresh data: no compiled view for view:clear to clear.
    EXPECT_NE(first.lines.find("🔄 No compiled views to clear"), std::string::npos) << first.lines;
    EXPECT_EQ(first.lines.find("Running `php artisan view:clear`..."), std::string::npos) << first.lines;
    // Besides proving that the app serves, this request compiles the home page's view, which gives
    // the update's view:clear something to remove.
    ASSERT_EQ(homePageStatus(), 200);
    const fs::path compiled = PhpLaunchEnvironment::compiledViewsPath(AppPaths::supportDir());
    auto compiledViews = [&] {
        int n = 0;
        for (const auto &entry : fs::directory_iterator(compiled)) {
            // The comparison adds 1 for a .php file and 0 for anything else in the folder.
            n += entry.path().extension() == ".php";
        }
        return n;
    };
    ASSERT_GT(compiledViews(), 0) << "the home page compiled its view";
    const std::string installedId = readFile(app / "installed.version");
    // The added line marks the file as the user's; it must survive the update here and come back
    // with the backup in the last test.
    writeFile(app / ".env", readFile(app / ".env") + "\nNOTES_OTA_TEST=kept\n");
    const std::string userEnv = readFile(app / ".env");

    buildUpdate(updates / "pending.zip");
    Launch second = launch();
    EXPECT_EQ(second.status, InstallStatus::Installed) << second.lines;
    EXPECT_NE(second.lines.find("✅ App update installed successfully"), std::string::npos) << second.lines;
    EXPECT_NE(second.lines.find("✅ Migrations and cache clearing completed"), std::string::npos) << second.lines;
    EXPECT_NE(second.lines.find("Running `php artisan view:clear`..."), std::string::npos) << second.lines;
    EXPECT_EQ(compiledViews(), 0) << "the old version's compiled views are gone";
    EXPECT_EQ(readFile(app / "public/ota-marker.txt"), "update 2");
    EXPECT_EQ(readFile(app / ".env"), userEnv);
    // The update's .env says 9.9.9, yet the recorded id stays the bundle's. With another id the
    // next launch would see a difference and install the bundle over the update.
    EXPECT_EQ(readFile(app / "installed.version"), installedId);
    EXPECT_FALSE(fs::exists(updates / "pending.zip"));

    // Collects everything in updates without a filter, so a leftover staging folder or archive
    // would break the count of one.
    std::vector<fs::path> backups;
    for (const auto &entry : fs::directory_iterator(updates)) {
        backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u) << "one backup and nothing else";
    EXPECT_EQ(backups[0].filename().string().rfind("backup_", 0), 0u);
    EXPECT_FALSE(fs::exists(backups[0] / "public/ota-marker.txt")) << "the backup is the old app";
    // The copy of the database travels in the backup, so that the old app and the data it matches
    // stay together.
    EXPECT_TRUE(fs::is_regular_file(backups[0] / ".database.sqlite.before-update"));

    EXPECT_EQ(tablesAndMigrations(), "ota_marks:1:2099_01_01_000000_create_ota_marks_table")
        << "the update's migration ran";
    EXPECT_EQ(homePageStatus(), 200);

    // Refused archives: a damaged one, and one holding only .env, vendor/
    // and the request script (it would leave the app unbootable). Each goes
    // to updates/rejected/, and the installed app still serves.
    const auto before = snapshot(app);
    // Half the archive lacks the central directory at the end of a ZIP, so it cannot be read.
    std::string bytes = readFile(FERRO_EXAMPLE_BUNDLE "/app.zip");
    writeFile(updates / "pending.zip", bytes.substr(0, bytes.size() / 2));
    Launch third = launch();
    // Unchanged, not Failed: a refused update leaves the decision to the bundle, whose id still
    // matches the installed one.
    EXPECT_EQ(third.status, InstallStatus::Unchanged) << third.lines;
    EXPECT_NE(third.lines.find("❌ Failed to extract zip file: "), std::string::npos) << third.lines;
    EXPECT_FALSE(fs::exists(updates / "pending.zip"));
    EXPECT_EQ(readFile(updates / "rejected/pending.zip"), bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(snapshot(app), before);
    EXPECT_EQ(homePageStatus(), 200);

    // This one opens and extracts without error, but of the bootstrap scripts it holds only
    // ferro.php, so the check of the app's structure has to stop it.
    writeZip((updates / "pending.zip").string(), {{".env", "APP_NAME=Notes\nFERROVANE_APP_VERSION=9.9.9\n"},
                                                  {"vendor/", "", ZipItem::Directory},
                                                  {"vendor/ferrovane/mobile/bootstrap/ios/ferro.php", "<?php"}});
    // Read before the launch, which moves the file away. The rejected copy must then hold these
    // bytes and no longer those of the truncated archive.
    const std::string minimal = readFile(updates / "pending.zip");
    Launch fourth = launch();
    EXPECT_EQ(fourth.status, InstallStatus::Unchanged) << fourth.lines;
    EXPECT_NE(fourth.lines.find("❌ Invalid app structure in zip"), std::string::npos) << fourth.lines;
    EXPECT_EQ(fourth.lines.find("✅ App update installed successfully"), std::string::npos) << fourth.lines;
    EXPECT_EQ(readFile(updates / "rejected/pending.zip"), minimal);
    EXPECT_EQ(snapshot(app), before);
    EXPECT_EQ(homePageStatus(), 200);
    // The refused archive is no longer in the pending place, so this launch finds no update to
    // try.
    Launch again = launch();
    EXPECT_EQ(again.lines.find("Installing app update"), std::string::npos) << "not tried at every launch";
}

TEST(OtaApp, AFailedMigrationRollsTheUpdateBack)
{
    ASSERT_TRUE(fs::exists(app / "public/ota-marker.txt")) << "needs the first test's update";
    const auto before = snapshot(app);
    // Read before the update, because the comparison afterwards needs the earlier table list and
    // last migration.
    const std::string tablesBefore = tablesAndMigrations();
    // Laravel runs only migrations it has not recorded. The first update's is recorded already, so
    // this launch runs just the new one, which creates half_done and then throws.
    buildUpdate(updates / "pending.zip", "2099_02_01_000000_half_done", kFailingMigration, "update 3");
    Launch l = launch();
    EXPECT_EQ(l.status, InstallStatus::Unchanged) << l.lines;
    EXPECT_NE(l.lines.find("❌ Migrations or cache clearing failed"), std::string::npos) << l.lines;
    EXPECT_NE(l.lines.find("♻️ Rolled back to the previous app"), std::string::npos) << l.lines;
    EXPECT_EQ(l.lines.find("✅ App update installed successfully"), std::string::npos) << l.lines;
    EXPECT_EQ(snapshot(app), before);
    // Fails if half_done is still there or the last recorded migration changed, which restoring
    // the app folder alone would not prevent.
    EXPECT_EQ(tablesAndMigrations(), tablesBefore) << "the database from before the update";
    EXPECT_TRUE(fs::exists(updates / "rejected/pending.zip"));
    EXPECT_FALSE(fs::exists(updates / "pending.zip"));
    EXPECT_EQ(homePageStatus(), 200);
}

TEST(OtaApp, AnAppThatCannotRunFallsBackToTheBackupThenToTheBundle)
{
    // The backup made by the first test is what this launch falls back to; without it the bundle
    // would be used at once.
    ASSERT_EQ(backupsIn(updates).size(), 1u) << "needs the first test's update";
    // What an update checked for the request script only left behind.
    fs::remove(app / "vendor/ferrovane/mobile/bootstrap/ios/persistent.php");
    Launch l = launch();
    EXPECT_NE(l.lines.find("♻️ Restored the update backup in place of the app that cannot run"), std::string::npos)
        << l.lines;
    EXPECT_FALSE(fs::exists(app / "public/ota-marker.txt")) << "the app from before the update";
    EXPECT_TRUE(fs::is_regular_file(app / "vendor/ferrovane/mobile/bootstrap/ios/persistent.php"));
    // The line was added before the update, so the backup holds it; a fresh copy from the bundle
    // would not.
    EXPECT_NE(readFile(app / ".env").find("NOTES_OTA_TEST=kept"), std::string::npos);
    EXPECT_EQ(homePageStatus(), 200);

    // Restoring used the backup up, so the next break leaves only the bundle to turn to.
    ASSERT_TRUE(backupsIn(updates).empty());
    // A different script is missing this time: lacking either one makes the app count as unable to
    // run.
    fs::remove(app / "vendor/ferrovane/mobile/bootstrap/ios/artisan.php");
    l = launch();
    // The restored app carries the bundle's id, so by ids alone nothing would be due; the missing
    // script is what forces the install.
    EXPECT_EQ(l.status, InstallStatus::Installed) << l.lines;
    EXPECT_NE(l.lines.find("📦 Falling back to the bundled app"), std::string::npos) << l.lines;
    EXPECT_NE(l.lines.find("✅ App is ready (didExtract=true)"), std::string::npos) << l.lines;
    EXPECT_EQ(homePageStatus(), 200);
}
