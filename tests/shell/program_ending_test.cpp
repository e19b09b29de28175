// The program ended by a termination signal while PHP hangs: a page of the
// web view fetches a route that opens a write transaction and sleeps for
// five minutes, and fetches it again (queued behind the first). The app must
// end within moments with status 0, never run the queued request, leave the
// database whole without the uncommitted row, and serve at the next launch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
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

// Appended to the example's routes: the page, and the route that hangs with
// a row written in a transaction it never commits.
const std::string kHangingRoutes = R"(
Route::get('/hang-page', function () {
    return '<!doctype html><title>hang</title><p>waiting</p>'
        . '<script>fetch("/hang"); fetch("/hang");</script>';
});
Route::get('/hang', function () {
    \Illuminate\Support\Facades\DB::beginTransaction();
    \Illuminate\Support\Facades\DB::table('notes')->insert(['title' => 'uncommitted', 'body' => 'never ended']);
    file_put_contents(getenv('FERRO_TEST_HANGING'), "started\n", FILE_APPEND);
    sleep(300);
    \Illuminate\Support\Facades\DB::commit();
    return 'woke';
});
)";

pid_t spawn(const fs::path &bundle, const fs::path &home, const fs::path &log, const std::vector<std::string> &links,
            const std::vector<std::pair<std::string, std::string>> &env)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        setenv("FERROVANE_HOME", home.c_str(), 1);
        setenv("FERROVANE_TMP_DIR", (home / "tmp").c_str(), 1);
        for (const auto &[name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        std::vector<char *> argv{const_cast<char *>(FERRO_PROGRAM), const_cast<char *>(bundle.c_str())};
        for (const std::string &link : links) {
            argv.push_back(const_cast<char *>(link.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(FERRO_PROGRAM, argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status (128 + signal when a signal ended it), or -1 when the
// program was still running after 'seconds' (it is killed then).
int waitForEnd(pid_t pid, double seconds)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string sql(const fs::path &home, const std::string &query)
{
    return runShell(std::string(FERRO_PHP_CLI) + " -n -r '$p = new PDO(\"sqlite:\" . $argv[1]); echo implode(\",\", " +
                    "$p->query($argv[2])->fetchAll(PDO::FETCH_COLUMN));' " +
                    (home / "ApplicationSupport/database/database.sqlite").string() + " \"" + query + "\"")
        .output;
}

} // namespace

TEST(ProgramEnding, ATerminationSignalEndsTheAppWhilePhpHangsAndLeavesTheDatabaseWhole)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run through with-window-session.sh (ctest does)";
    const fs::path sandbox = sandboxRemovedAtExit("ferro-ending");
    fs::create_directories(sandbox);
    const fs::path bundle = sandbox / "bundle";
    const fs::path home = sandbox / "home";
    fs::copy(FERRO_EXAMPLE_BUNDLE, bundle, fs::copy_options::recursive);
    addToZip((bundle / "app.zip").string(), "routes/web.php",
             readFile(fs::path(FERRO_SOURCE_DIR) / "examples/notes/routes/web.php") + kHangingRoutes);
    const std::vector<std::pair<std::string, std::string>> quit = {
        {"FERROVANE_SCREENSHOT", (sandbox / "shot.png").string()}, {"FERROVANE_SCREENSHOT_QUIT", "1"}};

    // The install, and a note committed before the hang.
    pid_t install = spawn(bundle, home, sandbox / "install.log", {}, quit);
    ASSERT_EQ(waitForEnd(install, 180), 0) << readFile(sandbox / "install.log");
    sql(home, "insert into notes (title, body) values ('kept', 'committed before')");
    ASSERT_EQ(sql(home, "select title from notes where title = 'kept'"), "kept");

    // The hang: the page is shown, its first fetch sleeps in PHP, the
    // second waits behind it.
    const fs::path hanging = sandbox / "hanging";
    pid_t app = spawn(bundle, home, sandbox / "hang.log", {"ferro://hang-page"},
                      {{"FERRO_TEST_HANGING", hanging.string()}});
    for (int i = 0; i < 1200 && !fs::exists(hanging); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!fs::exists(hanging)) {
        ::kill(app, SIGKILL);
        ::waitpid(app, nullptr, 0);
        FAIL() << "the route never ran\n" << readFile(sandbox / "hang.log");
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(app, SIGTERM);
    const int status = waitForEnd(app, 10);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    const std::string output = readFile(sandbox / "hang.log");
    ASSERT_NE(status, -1) << "still running 10 s after SIGTERM\n" << output;
    EXPECT_EQ(status, 0) << output;
    std::printf("SIGTERM during a sleeping request -> process ended: %.2f s (%s)\n", seconds,
                output.find("ending now") != std::string::npos ? "at the exit deadline" : "in order");
    // The queued fetch never ran PHP; nothing started a classic engine.
    EXPECT_EQ(readFile(hanging), "started\n");
    EXPECT_EQ(output.find("[Ferrovane] [CLASSIC]"), std::string::npos) << output;

    // SQLite rolled the open transaction back: the database is whole, the
    // committed note is there and the uncommitted one is not.
    EXPECT_EQ(sql(home, "pragma integrity_check"), "ok");
    EXPECT_EQ(sql(home, "select title from notes where title in ('kept', 'uncommitted') order by title"), "kept");

    // The next launch serves.
    pid_t next = spawn(bundle, home, sandbox / "next.log", {}, quit);
    EXPECT_EQ(waitForEnd(next, 180), 0) << readFile(sandbox / "next.log");
    const std::string served = readFile(sandbox / "next.log");
    EXPECT_NE(served.find("📸 First page saved to"), std::string::npos) << served;
    EXPECT_NE(served.find("[Ferrovane] [PERSISTENT] <-- HTTP/1.1 200 OK"), std::string::npos) << served;
}
