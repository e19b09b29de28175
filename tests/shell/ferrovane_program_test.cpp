// The program itself on the example bundle, as the README runs it where no
// display is at hand: the real window under Xvfb, the first shown page saved
// as a screenshot, the app ending after it. A fresh data folder first, then
// a warm launch handed a link, and a link handed to the running app.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "files.h"
#include "pixels.h"
#include "program_runner.h"
#include "session_bus.h"

namespace fs = std::filesystem;

namespace {

const fs::path g_root = [] {
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-program");
    fs::create_directories(dir);
    return dir;
}();
const fs::path g_home = g_root / "home";

using ferro::test::readFile;

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// Starts the program with a data folder of its own; its output (standard
// output and error) goes to the returned pipe. 'shot' empty: no screenshot,
// the app runs until it is ended.
// Environment of a program run beyond the defaults: NAME, VALUE (an empty
// value removes NAME).
using ExtraEnv = std::vector<std::pair<std::string, std::string>>;

pid_t spawnProgram(const std::vector<std::string> &args, const fs::path &shot, int *outFd,
                   const fs::path &home = g_home, const ExtraEnv &extra = {})
{
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        setenv("FERROVANE_HOME", home.c_str(), 1);
        setenv("FERROVANE_TMP_DIR", (g_root / "tmp").c_str(), 1);
        for (const auto &[name, value] : extra) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (!shot.empty()) {
            setenv("FERROVANE_SCREENSHOT", shot.c_str(), 1);
            setenv("FERROVANE_SCREENSHOT_QUIT", "1", 1);
        }
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char *> argv{const_cast<char *>(FERRO_PROGRAM)};
        for (const std::string &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(FERRO_PROGRAM, argv.data());
        _exit(127);
    }
    ::close(pipeFds[1]);
    *outFd = pipeFds[0];
    return pid;
}

// Runs the program to its end; killed after two minutes.
ProgramRun runProgram(const std::vector<std::string> &args, const fs::path &shot)
{
    int out = -1;
    pid_t pid = spawnProgram(args, shot, &out);
    std::atomic<bool> finished{false};
    std::thread killer([pid, &finished] {
        for (int i = 0; i < 1200 && !finished.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!finished.load()) {
            ::kill(pid, SIGKILL);
        }
    });
    ProgramRun run;
    char buffer[8192];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, std::size_t(n));
    }
    ::close(out);
    finished.store(true);
    killer.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A program that keeps running, its output collected as it comes.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string> &args, const fs::path &home = g_home,
                            const ExtraEnv &extra = {})
    {
        pid_ = spawnProgram(args, {}, &out_, home, extra);
        reader_ = std::thread([this] {
            char buffer[8192];
            for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, std::size_t(n));
            }
        });
    }
    ~RunningProgram()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        reader_.join();
        ::close(out_);
    }
    // Sends 'signo' and waits for the end (two minutes at most, then a
    // SIGKILL): the exit status, or 128 + the signal that ended it.
    int terminate(int signo)
    {
        ::kill(pid_, signo);
        int status = 0;
        for (int i = 0; i < 1200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (i == 1199) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string output()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    pid_t pid() const { return pid_; }
    bool waitFor(const std::string &text, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
};

using ferro::test::loadPng;
using ferro::test::Pixels;
using ferro::test::waitUntilNameReleased;

bool nearWhite(int r, int g, int b) { return r > 235 && g > 235 && b > 235; }
// The launch image's navy and its light stripe.
bool splashColour(int r, int g, int b)
{
    return (r < 50 && g > 40 && g < 70 && b > 75 && b < 110) || (r > 100 && r < 125 && g > 130 && g < 150 && b > 160);
}
bool darkText(int r, int g, int b) { return r < 80 && g < 80 && b < 80; }

// Milliseconds between two debug-log stamps ("[2026-12-26 11:25:01.123] ").
double msBetween(const std::string &log, const std::string &from, const std::string &to)
{
    auto stamp = [&log](const std::string &line) -> double {
        auto at = log.find(line);
        if (at == std::string::npos) {
            return -1;
        }
        auto open = log.rfind('[', log.rfind("] ", at));
        std::tm tm{};
        int ms = 0;
        if (std::sscanf(log.c_str() + open, "[%d-%d-%d %d:%d:%d.%d]", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                        &tm.tm_min, &tm.tm_sec, &ms) != 7) {
            return -1;
        }
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        return double(std::mktime(&tm)) * 1000.0 + ms;
    };
    double a = stamp(from), b = stamp(to);
    return a < 0 || b < 0 ? -1 : b - a;
}

std::string lastSession(const std::string &log)
{
    auto at = log.rfind("=== NEW APP SESSION ===");
    if (at == std::string::npos) {
        return log;
    }
    auto line = log.rfind('\n', at);
    return log.substr(line == std::string::npos ? 0 : line + 1);
}

} // namespace

TEST(FerrovaneProgram, FirstLaunchShowsTheExampleAppsHomePageInTheWindow)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run through with-window-session.sh (ctest does)";
    const fs::path shot = g_root / "first.png";
    ProgramRun run = runProgram({FERRO_EXAMPLE_BUNDLE}, shot);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("📸 First page saved to " + shot.string()), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("No first page was shown"), std::string::npos) << run.output;

    // The start page came from the persistent runtime, and the app marked
    // itself initialised (the splash left) before the picture was taken.
    EXPECT_NE(run.output.find("[Ferrovane] [PERSISTENT] --> GET /\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[Ferrovane] [PERSISTENT] <-- HTTP/1.1 200 OK"), std::string::npos);
    const auto initialized = run.output.find("📱 AppState: marking as initialized");
    ASSERT_NE(initialized, std::string::npos);
    EXPECT_LT(initialized, run.output.find("📸 First page saved"));

    // The picture is the home page: white, with the dark "Notes" heading at
    // the top, and nothing of the navy launch image.
    Pixels pixels = loadPng(shot);
    ASSERT_GT(pixels.width, 0) << "no PNG at " << shot;
    EXPECT_GT(pixels.fraction(0, pixels.height, nearWhite), 0.8);
    EXPECT_LT(pixels.fraction(0, pixels.height, splashColour), 0.01);
    EXPECT_GT(pixels.fraction(40, 90, darkText), 0.01) << "the heading";

    const std::string log = lastSession(readFile(g_home / "ApplicationSupport/ferrovane_debug.log"));
    EXPECT_NE(log.find("[Ferrovane] ensureAppExists DONE (didExtract=true)"), std::string::npos) << log;
    EXPECT_NE(log.find("[Ferrovane] Deferred initialization completed"), std::string::npos) << log;
    std::printf("first launch: session start -> first page shown %.0f ms\n",
                msBetween(log, "=== NEW APP SESSION ===", "📱 AppState: marking as initialized"));
}

TEST(FerrovaneProgram, AWarmLaunchWithALinkOpensTheLinkedPageFirst)
{
    ASSERT_TRUE(fs::exists(g_home / "Documents/app/installed.version")) << "needs the first launch";
    const fs::path shot = g_root / "linked.png";
    ProgramRun run = runProgram({FERRO_EXAMPLE_BUNDLE, "ferro://theme/dark?from=link"}, shot);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("📸 First page saved to " + shot.string()), std::string::npos) << run.output;

    // The link waited for PHP and the web view; it is the first page PHP
    // was asked for, and the start path was never loaded.
    const auto first = run.output.find("[Ferrovane] [PERSISTENT] --> GET ");
    ASSERT_NE(first, std::string::npos) << run.output;
    // (The request line shows the path only.)
    const std::string expected = "[Ferrovane] [PERSISTENT] --> GET /theme/dark\n";
    EXPECT_EQ(run.output.compare(first, expected.size(), expected), 0) << run.output.substr(first, 200);
    EXPECT_EQ(run.output.find("[Ferrovane] [PERSISTENT] --> GET /\n"), std::string::npos);
    // Logged without its query, which may carry a sign-in code.
    EXPECT_NE(run.output.find("🔗 DeepLinkRouter.handle() called with: ferro://theme/dark"), std::string::npos);
    const std::string log = lastSession(readFile(g_home / "ApplicationSupport/ferrovane_debug.log"));
    EXPECT_EQ(log.find("from=link"), std::string::npos) << log;
    EXPECT_NE(log.find("[Ferrovane] ensureAppExists DONE (didExtract=false)"), std::string::npos) << log;
    EXPECT_NE(log.find("[Ferrovane] Skipping artisan commands — no extraction needed"), std::string::npos);

    Pixels pixels = loadPng(shot);
    ASSERT_GT(pixels.width, 0);
    EXPECT_LT(pixels.fraction(0, pixels.height, splashColour), 0.01);
    std::printf("warm launch with a link: session start -> first page shown %.0f ms\n",
                msBetween(log, "=== NEW APP SESSION ===", "📱 AppState: marking as initialized"));
}

TEST(FerrovaneProgram, ASecondLaunchHandsItsLinkToTheRunningApp)
{
    ASSERT_TRUE(fs::exists(g_home / "Documents/app/installed.version")) << "needs the first launch";
    RunningProgram app({FERRO_EXAMPLE_BUNDLE});
    ASSERT_TRUE(app.waitFor("📱 AppState: marking as initialized")) << app.output();

    // The second process only forwards the link over D-Bus and ends; it
    // starts no app of its own (no new session in the log).
    const std::string logBefore = readFile(g_home / "ApplicationSupport/ferrovane_debug.log");
    ProgramRun second = runProgram({FERRO_EXAMPLE_BUNDLE, "ferro://theme/light"}, {});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.output.find("FerrovaneApp.init()"), std::string::npos) << second.output;

    // The running app, ready, navigates its page there at once.
    ASSERT_TRUE(app.waitFor("🔗 DeepLinkRouter.handle() called with: ferro://theme/light")) << app.output();
    EXPECT_TRUE(app.waitFor("🔗 Both ready, navigating with Inertia")) << app.output();
    EXPECT_TRUE(app.waitFor("[Ferrovane] [PERSISTENT] --> GET /theme/light")) << app.output();
    const std::string logAfter = readFile(g_home / "ApplicationSupport/ferrovane_debug.log");
    EXPECT_EQ(logAfter.substr(logBefore.size()).find("=== NEW APP SESSION ==="), std::string::npos);
}

TEST(FerrovaneProgram, APlatformScreenStartWithoutContentFallsBackToTheWebView)
{
    ASSERT_TRUE(fs::exists(g_home / "Documents/app/installed.version")) << "needs the first launch";
    // The same bundle, now declaring "/" a platform-screen route; the
    // example app answers it with its web page, so no screen ever comes.
    const fs::path bundle = g_root / "bundle-direct";
    fs::remove_all(bundle);
    fs::copy(FERRO_EXAMPLE_BUNDLE, bundle, fs::copy_options::recursive);
    std::ofstream(bundle / "bundle_meta.json", std::ios::trunc) << R"({"ferro_routes": ["/"]})";

    const fs::path shot = g_root / "direct.png";
    ProgramRun run = runProgram({bundle.string()}, shot);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> order = {
        "[BootPlanner] Boot plan for /: FERRO_DIRECT (1 ferro patterns)",
        "TRACE[15]: ferro-direct boot — WebView withheld",
        "[FerroBoot] Ferro session exited: status=200 location=nil",
        "[FerroBoot] ⏰ No content 10s after ferro boot — falling back to WebView",
        "🌐 Loading /",
        "📱 AppState: marking as initialized",
        "📸 First page saved to " + shot.string(),
    };
    std::size_t at = 0;
    for (const std::string &line : order) {
        auto found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing (in order): " << line << "\n" << run.output;
        at = found;
    }
    // The web view was withheld until the watchdog: no page load before it.
    const auto watchdog = run.output.find("[FerroBoot] ⏰");
    EXPECT_EQ(run.output.substr(0, watchdog).find("🌐 Loading"), std::string::npos);

    Pixels pixels = loadPng(shot);
    ASSERT_GT(pixels.width, 0);
    EXPECT_GT(pixels.fraction(0, pixels.height, nearWhite), 0.8);
    EXPECT_LT(pixels.fraction(0, pixels.height, splashColour), 0.01);
    EXPECT_GT(pixels.fraction(40, 90, darkText), 0.01) << "the heading";
}

// The example's native start: PHP's screen marks the app initialised, so
// the watchdog, 10 s after the request, leaves the screen alone and the web
// view never loads; a termination signal then still ends the app in order,
// although PHP's screen loop holds the runtime's queue (the hot-reload event
// asks it to leave).
TEST(FerrovaneProgram, ANativeStartScreenOutlastsTheWatchdogAndTheAppStillEndsInOrder)
{
    RunningProgram app({FERRO_EXAMPLE_NATIVE_BUNDLE}, g_root / "native-start");
    ASSERT_TRUE(app.waitFor("[FerroBoot] 🚀 Direct ferro dispatch: /native")) << app.output();
    const auto dispatched = std::chrono::steady_clock::now();
    ASSERT_TRUE(app.waitFor("📱 AppState: marking as initialized")) << app.output();
    std::this_thread::sleep_until(dispatched + std::chrono::seconds(11));
    EXPECT_EQ(app.terminate(SIGTERM), 0) << app.output();
    const std::string output = app.output();
    const std::vector<std::string> order = {
        "[BootPlanner] Boot plan for /native: FERRO_DIRECT (7 ferro patterns)",
        "FerroElementBridge: first publish",
        "📱 AppState: marking as initialized",
        "🛑 Ending on a termination signal",
        "[FerroBoot] Ferro session exited: status=204 location=nil",
    };
    std::size_t at = 0;
    for (const std::string &line : order) {
        auto found = output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing (in order): " << line << "\n" << output;
        at = found;
    }
    EXPECT_EQ(output.find("[FerroBoot] ⏰"), std::string::npos) << output;
    EXPECT_EQ(output.find("🌐 Loading"), std::string::npos) << output;
    waitUntilNameReleased(FERRO_EXAMPLE_NATIVE_APP_ID);
}

// The native start screen's own road, by real clicks (XTest): a press on
// the counter card reaches PHP, which publishes the changed screen; a press
// on "Open the notes" answers the screen's request with a redirect, and the
// web view takes over at /notes.
TEST(FerrovaneProgram, TheNativeStartScreenCountsPressesAndHandsOverToTheNotesPage)
{
    waitUntilNameReleased(FERRO_EXAMPLE_NATIVE_APP_ID);
    RunningProgram app({FERRO_EXAMPLE_NATIVE_BUNDLE}, g_root / "native-start");
    ASSERT_TRUE(app.waitFor("📱 AppState: marking as initialized")) << app.output();
    const std::string published = "FerroElementBridge: postTreeUpdateFromRegion";
    auto publishes = [&] {
        const std::string out = app.output();
        int n = 0;
        for (auto at = out.find(published); at != std::string::npos; at = out.find(published, at + 1)) {
            ++n;
        }
        return n;
    };
    // No window manager here: the window is found by its title (the app's
    // name) and focused.
    auto click = [](int x, int y) {
        const ferro::test::ProgramRun run = ferro::test::runShell(
            "w=$(xdotool search --sync --onlyvisible --name '^Notes$' | head -n1) && xdotool windowfocus "
            "--sync \"$w\" mousemove --window \"$w\" " +
            std::to_string(x) + " " + std::to_string(y) + " click 1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run.exitCode == 0;
    };
    // The splash fades out over the screen first and takes the clicks
    // meanwhile: pressed again until a press is counted.
    const int before = publishes();
    for (int attempt = 0; attempt < 10 && publishes() == before; ++attempt) {
        ASSERT_TRUE(click(150, 304)); // the counter card
        for (int i = 0; i < 20 && publishes() == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_GT(publishes(), before) << "no press was counted\n" << app.output();

    ASSERT_TRUE(click(215, 814)); // "Open the notes", at the window's foot
    EXPECT_TRUE(app.waitFor("🌐 Loading /notes")) << app.output();
    EXPECT_TRUE(ferro::test::inOrder(app.output(), {"[FerroBoot] Ferro session exited: status=302 location=/notes",
                                                    "[FerroBoot] ⇄ EXIT_WEB → /notes", "🌐 Loading /notes"}));
    EXPECT_EQ(app.terminate(SIGTERM), 0) << app.output();
    waitUntilNameReleased(FERRO_EXAMPLE_NATIVE_APP_ID);
}

// SIGTERM and SIGINT end the app in order in every state of a launch: the
// main loop quits, the boot finishes, the runtimes stop, status 0. The first
// launch's install runs artisan in an engine of its own before the
// persistent runtime starts; neither may leave a handler of PHP's on those
// signals (the one on the main thread crashed the program).
TEST(FerrovaneProgram, TerminationSignalsEndTheAppInOrderInEveryState)
{
    struct Case {
        const char *state;
        const char *reached; // the output line that says the state is reached
        int signo;
        bool freshHome;
    };
    const Case cases[] = {
        {"booting", "📱 FerrovaneApp.init() completed (minimal)", SIGTERM, true},
        {"installing", "[Ferrovane] ensureAppExists START", SIGINT, true},
        {"migrating", "[Ferrovane] artisan migrate START (post-extraction)", SIGTERM, true},
        {"serving after the install", "📱 AppState: marking as initialized", SIGTERM, true},
        {"idle, warm launch", "📱 AppState: marking as initialized", SIGINT, false},
    };
    const fs::path warmHome = g_root / "signals-warm";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        waitUntilNameReleased(FERRO_APP_ID);
        const fs::path home = c.freshHome ? g_root / ("signals-" + std::to_string(&c - cases)) : warmHome;
        if (c.freshHome) {
            fs::remove_all(home);
        } else {
            // Installed by a launch of its own first.
            RunningProgram install({FERRO_EXAMPLE_BUNDLE}, home);
            ASSERT_TRUE(install.waitFor(c.reached)) << install.output();
            ASSERT_EQ(install.terminate(SIGTERM), 0) << install.output();
            waitUntilNameReleased(FERRO_APP_ID);
        }
        RunningProgram app({FERRO_EXAMPLE_BUNDLE}, home);
        ASSERT_TRUE(app.waitFor(c.reached)) << app.output();
        if (!c.freshHome) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        EXPECT_EQ(app.terminate(c.signo), 0) << app.output();
        const std::string output = app.output();
        EXPECT_NE(output.find("🛑 Ending on a termination signal"), std::string::npos) << output;
        waitUntilNameReleased(FERRO_APP_ID);
    }
}

// Each bundle runs under its own application id (bundle_meta.json's
// "app_id"): two apps run side by side, each with its own data folder under
// XDG_DATA_HOME and its own desktop entry; neither is taken for a second
// instance of the other.
TEST(FerrovaneProgram, TwoBundlesWithTheirOwnIdsRunSideBySideWithSeparateData)
{
    const fs::path xdg = g_root / "xdg";
    const std::string suffix = std::to_string(getpid());
    const std::vector<std::string> ids = {"org.ferrovane.TestA" + suffix, "org.ferrovane.TestB" + suffix};
    std::vector<std::unique_ptr<RunningProgram>> apps;
    for (const std::string &id : ids) {
        const fs::path bundle = g_root / ("bundle-" + id);
        fs::remove_all(bundle);
        fs::copy(FERRO_EXAMPLE_BUNDLE, bundle, fs::copy_options::recursive);
        std::ofstream(bundle / "bundle_meta.json", std::ios::trunc) << R"({"app_id": ")" << id << R"("})";
        // No FERROVANE_HOME: the data folder follows the id.
        apps.push_back(
            std::make_unique<RunningProgram>(std::vector<std::string>{bundle.string()}, fs::path(),
                                             ExtraEnv{{"FERROVANE_HOME", ""},
                                                      {"XDG_DATA_HOME", xdg.string()},
                                                      {"FERROVANE_TMP_DIR", (g_root / ("tmp-" + id)).string()}}));
    }
    for (std::size_t i = 0; i < apps.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        ASSERT_TRUE(apps[i]->waitFor("📱 AppState: marking as initialized")) << apps[i]->output();
    }
    for (const std::string &id : ids) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(fs::exists(xdg / id / "Documents/app/installed.version"));
        const std::string log = readFile(xdg / id / "ApplicationSupport/ferrovane_debug.log");
        EXPECT_NE(log.find("[Ferrovane] ensureAppExists DONE (didExtract=true)"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(xdg / "applications" / (id + ".desktop")));
    }
    for (auto &app : apps) {
        EXPECT_EQ(app->terminate(SIGTERM), 0) << app->output();
    }
}

namespace {

// Socket inodes of the TCP sockets that 'pid' holds listening on 'port'
// (IPv4 or IPv6), read from /proc: whoever else may hold the port, only the
// program's own sockets count.
int listeningSocketsOf(pid_t pid, int port)
{
    std::vector<std::string> inodes;
    std::error_code ec;
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0) {
            inodes.push_back(target.substr(8, target.size() - 9));
        }
    }
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    int count = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(readFile(table));
        std::string line;
        std::getline(lines, line); // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0 &&
                std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
                ++count;
            }
        }
    }
    return count;
}

bool connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

// The hot-reload listener restarts the app's PHP on any connection, so a
// release bundle does not open it; a development ("DEBUG") bundle does, and
// so does FERROVANE_HOT_RELOAD=1 for a release bundle, where a connection
// then reloads the app.
TEST(FerrovaneProgram, OnlyADebugBundleOrTheVariableOpensTheHotReloadListener)
{
    struct Case {
        const char *name;
        const char *version;  // bundled.version; none: the bundle's own
        const char *variable; // FERROVANE_HOT_RELOAD; empty: unset
        bool listens;
    };
    const Case cases[] = {
        {"release", nullptr, "", false},
        {"release, variable 0", nullptr, "0", false},
        {"release, variable 1", nullptr, "1", true},
        {"DEBUG bundle", "DEBUG", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t index = std::size_t(&c - cases);
        fs::path bundle = FERRO_EXAMPLE_BUNDLE;
        if (c.version) {
            bundle = g_root / ("bundle-hot-reload-" + std::to_string(index));
            fs::remove_all(bundle);
            fs::copy(FERRO_EXAMPLE_BUNDLE, bundle, fs::copy_options::recursive);
            std::ofstream(bundle / "bundled.version", std::ios::trunc) << c.version;
        }
        const fs::path home = g_root / ("hot-reload-" + std::to_string(index));
        fs::remove_all(home);
        waitUntilNameReleased(FERRO_APP_ID);
        RunningProgram app({bundle.string()}, home, ExtraEnv{{"FERROVANE_HOT_RELOAD", c.variable}});
        ASSERT_TRUE(app.waitFor("[Ferrovane] Deferred initialization completed")) << app.output();
        if (c.listens) {
            // Another program on this machine may hold the port: a bind
            // attempt proves the listener was started all the same.
            const std::string listening = "🔥 Hot reload server listening on port 9999";
            const std::string taken = "❌ Hot reload server bind failed: Error binding to address 127.0.0.1:9999";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (app.output().find(listening) == std::string::npos && app.output().find(taken) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            const std::string output = app.output();
            ASSERT_TRUE(output.find(listening) != std::string::npos || output.find(taken) != std::string::npos)
                << output;
            if (output.find(listening) == std::string::npos) {
                std::printf("(%s: port 9999 held by another process; the bind was tried)\n", c.name);
                EXPECT_EQ(app.terminate(SIGTERM), 0) << app.output();
                waitUntilNameReleased(FERRO_APP_ID);
                continue;
            }
            EXPECT_GE(listeningSocketsOf(app.pid(), 9999), 1);
            EXPECT_TRUE(connectLoopback(9999));
            EXPECT_TRUE(app.waitFor("🔄 Hot reload triggered", std::chrono::seconds(10))) << app.output();
            // The reload reboots the runtime: it is let finish before the
            // app is ended (a SIGTERM in the middle of it is not this test's
            // matter).
            const auto rebootDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            auto rebooted = [&] {
                const std::string now = app.output();
                const auto trigger = now.find("🔄 Hot reload triggered");
                return trigger != std::string::npos &&
                       now.find("PersistentPHPRuntime: boot succeeded", trigger) != std::string::npos;
            };
            while (!rebooted() && std::chrono::steady_clock::now() < rebootDeadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_TRUE(rebooted()) << app.output();
            std::this_thread::sleep_for(std::chrono::seconds(3));
        } else {
            EXPECT_EQ(listeningSocketsOf(app.pid(), 9999), 0);
            const std::string output = app.output();
            EXPECT_EQ(output.find("Hot reload server listening"), std::string::npos) << output;
            EXPECT_EQ(output.find("Hot reload server bind failed"), std::string::npos) << output;
            EXPECT_NE(output.find("[Ferrovane] Hot reload server not started"), std::string::npos) << output;
        }
        EXPECT_EQ(app.terminate(SIGTERM), 0) << app.output();
        waitUntilNameReleased(FERRO_APP_ID);
    }
}
