// The program killed (SIGKILL) during its first launch's migrations, on a
// copy of the example bundle whose first migration waits to be killed: the
// install is on disk by then, and the next launch must run the migrations
// again and serve the notes rather than fail on missing tables.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "program_runner.h"
#include "zip_fixture.h"

namespace fs = std::filesystem;
using namespace ferro::test;

namespace {

// Runs first and waits while the test asks it to: the kill lands inside
// the launch's "migrate --force", before any table of the app exists.
const std::string kWaitingMigration = R"(<?php
use Illuminate\Database\Migrations\Migration;

return new class extends Migration {
    public function up(): void
    {
        if ($flag = getenv('FERRO_TEST_MIGRATING')) {
            touch($flag);
            sleep(120);
        }
    }
};
)";

// Waits until 'log' holds 'line' (true) or the program has ended; the
// program is ended in any case. Its ending is not what is tested here
// (the program's own test checks its exit status).
bool waitForLine(pid_t pid, const fs::path &log, const std::string &line, int seconds)
{
    bool seen = false;
    for (int i = 0; i < seconds * 10 && !seen; ++i) {
        seen = readFile(log).find(line) != std::string::npos;
        if (!seen && ::waitpid(pid, nullptr, WNOHANG) == pid) {
            return readFile(log).find(line) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return seen;
}

} // namespace

TEST(InterruptedLaunch, AKillDuringTheFirstMigrationsIsMendedAtTheNextLaunch)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run through with-window-session.sh (ctest does)";
    const fs::path sandbox = sandboxRemovedAtExit("ferro-interrupted");
    fs::create_directories(sandbox);
    const fs::path bundle = sandbox / "bundle";
    const fs::path home = sandbox / "home";
    fs::copy(FERRO_EXAMPLE_BUNDLE, bundle, fs::copy_options::recursive);
    addToZip((bundle / "app.zip").string(), "database/migrations/2000_01_01_000000_wait_for_kill.php",
             kWaitingMigration);

    // First launch, killed as its migrations run.
    const fs::path flag = sandbox / "migrating";
    pid_t first = spawnApp(FERRO_PROGRAM, bundle, home, sandbox / "first.log",
                           {{"FERRO_TEST_MIGRATING", flag.string()}});
    for (int i = 0; i < 900 && !fs::exists(flag); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const bool reached = fs::exists(flag);
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    ASSERT_TRUE(reached) << readFile(sandbox / "first.log");
    const fs::path app = home / "Documents/app";
    ASSERT_TRUE(fs::exists(app / "installed.version")) << "the install was complete when the kill came";
    EXPECT_FALSE(fs::exists(app / "migrated.version"));
    EXPECT_EQ(appTables(home).find("notes"), std::string::npos) << "no table of the app yet";

    // Next launch: the migrations run again, and the first page is the
    // notes list, served by the persistent runtime.
    const fs::path shot = sandbox / "second.png";
    pid_t second = spawnApp(FERRO_PROGRAM, bundle, home, sandbox / "second.log",
                            {{"FERROVANE_SCREENSHOT", shot.string()}, {"FERROVANE_SCREENSHOT_QUIT", "1"}});
    const bool shown = waitForLine(second, sandbox / "second.log", "📸 First page saved to", 120);
    const std::string output = readFile(sandbox / "second.log");
    EXPECT_TRUE(shown) << output;
    const auto resumed = output.find("🔄 The installed app's migrations did not complete; running them again");
    EXPECT_NE(resumed, std::string::npos) << output;
    // Run once, by the persistent runtime the launch boots.
    const auto migrated = output.find("[Ferrovane] artisan migrate START (post-extraction)", resumed);
    EXPECT_NE(migrated, std::string::npos) << output;
    EXPECT_LT(resumed, migrated) << output;
    EXPECT_EQ(output.find("Running `php artisan migrate--force`..."), std::string::npos) << output;
    EXPECT_NE(output.find("[Ferrovane] [PERSISTENT] --> GET /\n"), std::string::npos) << output;
    EXPECT_NE(output.find("[Ferrovane] [PERSISTENT] <-- HTTP/1.1 200 OK"), std::string::npos) << output;
    EXPECT_EQ(output.find("no such table"), std::string::npos) << output;
    EXPECT_EQ(readFile(app / "migrated.version"), readFile(app / "installed.version"));
    EXPECT_NE(appTables(home).find("notes"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(shot)) << output;
}
