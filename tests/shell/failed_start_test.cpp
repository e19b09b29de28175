// The program on bundles whose app cannot start: an app.zip that is no zip,
// a route file with a PHP syntax error (also in a DEBUG bundle, in the
// persistent and the classic mode), a native start screen that throws, has
// its tree refused or answers 500, and an application key that could not be
// stored (a keyring without a "login" collection, whose key otherwise goes
// to the private file). The
// window shows our error page (not PHP's text, not the splash), the debug
// log says what failed, and the exit status says that the app did not
// start; a termination signal still ends it with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.h"
#include "pixels.h"
#include "program_runner.h"
#include "zip_fixture.h"

namespace fs = std::filesystem;
using namespace ferro::test;

namespace {

const fs::path g_root = [] {
    fs::path dir = sandboxRemovedAtExit("ferro-failed-start");
    fs::create_directories(dir);
    return dir;
}();

// A copy of the example bundle under an application id of its own (so that
// no launch waits for an earlier one to let go of the id).
fs::path copyBundle(const std::string &name, const std::string &runtimeMode = "persistent")
{
    const fs::path bundle = g_root / name;
    fs::remove_all(bundle);
    fs::copy(FERRO_EXAMPLE_BUNDLE, bundle, fs::copy_options::recursive);
    nlohmann::json meta = readJsonFile(bundle / "bundle_meta.json").value_or(nlohmann::json::object());
    meta["app_id"] = "org.ferrovane.FailedStart" + std::to_string(::getpid()) + "." + name;
    meta["runtime_mode"] = runtimeMode;
    writeFile(bundle / "bundle_meta.json", meta.dump());
    return bundle;
}

fs::path brokenZipBundle(const std::string &name)
{
    const fs::path bundle = copyBundle(name);
    writeFile(bundle / "app.zip", "this is not a zip archive\n");
    return bundle;
}

// An app.zip that unpacks but lacks the persistent runtime's script.
fs::path incompleteBundle(const std::string &name)
{
    const fs::path bundle = copyBundle(name);
    std::vector<ZipItem> items = minimalApp("1.0.0");
    std::erase_if(items, [](const ZipItem &item) { return item.name.ends_with("persistent.php"); });
    writeZip((bundle / "app.zip").string(), items);
    return bundle;
}

fs::path syntaxErrorBundle(const std::string &name, bool debug, const std::string &runtimeMode = "persistent")
{
    const fs::path bundle = copyBundle(name, runtimeMode);
    static const std::string routes = "<?php\nRoute::get('/', function () {\n    return 'never';\n";
    addToZip((bundle / "app.zip").string(), "routes/web.php", routes);
    if (debug) {
        writeFile(bundle / "bundled.version", "DEBUG");
    }
    return bundle;
}

// The native example bundle (it starts on its route /native) with that
// route replaced by 'route' (a later route of the same address wins).
fs::path failingStartScreenBundle(const std::string &name, const std::string &route, bool debug)
{
    const fs::path bundle = g_root / name;
    fs::remove_all(bundle);
    fs::copy(FERRO_EXAMPLE_NATIVE_BUNDLE, bundle, fs::copy_options::recursive);
    nlohmann::json meta = readJsonFile(bundle / "bundle_meta.json").value_or(nlohmann::json::object());
    meta["app_id"] = "org.ferrovane.FailedStart" + std::to_string(::getpid()) + "." + name;
    writeFile(bundle / "bundle_meta.json", meta.dump());
    const std::string routes = readFile(fs::path(FERRO_SOURCE_DIR) / "examples/notes/routes/web.php");
    addToZip((bundle / "app.zip").string(), "routes/web.php", routes + "\n" + route + "\n");
    if (debug) {
        writeFile(bundle / "bundled.version", "DEBUG");
    }
    return bundle;
}

// The program under a Secret Service of its own whose keyring has no
// "login" collection, on the display of this test.
fs::path noLoginKeyringProgram()
{
    const fs::path script = g_root / "no-login-keyring.sh";
    if (!fs::exists(script)) {
        writeFile(script, std::string("#!/bin/sh\nexec '") + FERRO_SOURCE_DIR +
                              "/tests/support/with-secret-service.sh' --no-login env DISPLAY=\"$DISPLAY\" '" +
                              FERRO_PROGRAM + "' \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    return script;
}

// The program on 'bundle' with a data folder of its own; its output (both
// streams) goes to 'out'.
pid_t spawnProgram(const fs::path &bundle, const fs::path &home, const fs::path &out, const fs::path &shot,
                   const fs::path &program = FERRO_PROGRAM)
{
    std::vector<std::pair<std::string, std::string>> env;
    if (!shot.empty()) {
        env = {{"FERROVANE_SCREENSHOT", shot.string()}, {"FERROVANE_SCREENSHOT_QUIT", "1"}};
    }
    return spawnApp(program.c_str(), bundle, home, out, env);
}

// Milliseconds between the first debug-log entries holding 'from' and 'to'
// (their "[yyyy-MM-dd HH:mm:ss.SSS]" stamps); -1 when either is missing.
long long msBetween(const std::string &log, const std::string &from, const std::string &to)
{
    auto stampAt = [&log](const std::string &text) -> long long {
        const std::size_t at = log.find(text);
        if (at == std::string::npos) {
            return -1;
        }
        const std::size_t open = log.rfind('[', log.rfind("] ", at));
        int h = 0, m = 0, sec = 0, ms = 0;
        if (open == std::string::npos || std::sscanf(log.c_str() + open + 12, "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4) {
            return -1;
        }
        return ((h * 60LL + m) * 60 + sec) * 1000 + ms;
    };
    const long long a = stampAt(from), b = stampAt(to);
    return a < 0 || b < 0 ? -1 : b - a;
}

// Waits for the end (two minutes at most, then SIGKILL): the exit status,
// or 128 + the signal that ended it.
int waitForEnd(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 1200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (i == 1199) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The error page's amber header, its dark detail panel, and the splash's
// navy launch picture.
bool headerAmber(int r, int g, int b) { return r > 165 && r < 195 && g > 70 && g < 100 && b < 25; }
bool detailPanel(int r, int g, int b) { return r > 20 && r < 45 && g > 30 && g < 52 && b > 45 && b < 68; }
bool splashColour(int r, int g, int b)
{
    return (r < 50 && g > 40 && g < 70 && b > 75 && b < 110) || (r > 100 && r < 125 && g > 130 && g < 150 && b > 160);
}

// The picture is our error page: its header and, only for a DEBUG bundle,
// the panel with PHP's text; nothing of the splash.
void expectErrorPage(const fs::path &shot, bool detailShown)
{
    Pixels pixels = loadPng(shot);
    ASSERT_GT(pixels.width, 0) << "no PNG at " << shot;
    EXPECT_GT(pixels.fraction(0, 60, headerAmber), 0.6);
    EXPECT_LT(pixels.fraction(splashColour), 0.01);
    if (detailShown) {
        EXPECT_GT(pixels.fraction(detailPanel), 0.03);
    } else {
        EXPECT_LT(pixels.fraction(detailPanel), 0.001);
    }
}

} // namespace

TEST(FailedStart, TheWindowShowsOurErrorPageAndTheExitStatusSaysTheAppDidNotStart)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run through with-window-session.sh (ctest does)";
    struct Case {
        const char *name;
        fs::path bundle;
        std::vector<std::string> logLines; // in order, in the debug log
        bool detailShown;
    };
    const Case cases[] = {
        {"broken-zip",
         brokenZipBundle("broken-zip"),
         {"❌ The app could not be installed: Failed to extract bundled app: Failed to open ZIP archive",
          "🧯 Showing the error page: The app could not start: its files could not be unpacked."},
         false},
        {"incomplete",
         incompleteBundle("incomplete"),
         {"❌ The app could not be installed: Failed to extract bundled app: the app is incomplete: missing "
          "vendor/ferrovane/mobile/bootstrap/ios/persistent.php",
          "🧯 Showing the error page: The app could not start: its files are incomplete."},
         false},
        {"syntax-error",
         syntaxErrorBundle("syntax-error", false),
         // The post-install commands fall back to the classic runner once
         // the persistent boot has failed.
         {"❌ PHP could not boot the app: Laravel failed to boot: ParseError: Unclosed '{' on line 2",
          "❌ The app's post-install commands failed: migrate --force failed (exit status 1)",
          "❌ The first page failed: HTTP 500 for php://127.0.0.1/",
          "🧯 Showing the error page: The app could not start: its PHP code has an error."},
         false},
        {"syntax-error-debug",
         syntaxErrorBundle("syntax-error-debug", true),
         {"❌ PHP could not boot the app: Laravel failed to boot: ParseError: Unclosed '{' on line 2",
          "🧯 Showing the error page: The app could not start: its PHP code has an error."},
         true},
        {"syntax-error-classic-debug",
         syntaxErrorBundle("syntax-error-classic-debug", true, "classic"),
         {"[Ferrovane] Classic mode configured",
          "❌ PHP could not boot the app: ", "❌ The first page failed: HTTP 500 for php://127.0.0.1/",
          "🧯 Showing the error page: The app could not start: its PHP code has an error."},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = g_root / ("home-" + std::string(c.name));
        const fs::path out = g_root / (std::string(c.name) + ".out");
        const fs::path shot = g_root / (std::string(c.name) + ".png");
        EXPECT_EQ(waitForEnd(spawnProgram(c.bundle, home, out, shot)), 3) << readFile(out);
        const std::string output = readFile(out);
        EXPECT_NE(output.find("📸 First page saved to " + shot.string()), std::string::npos) << output;
        EXPECT_EQ(output.find("No first page was shown"), std::string::npos) << output;
        // A launch that installed nothing has no .env: said once, not per value read.
        const std::string envError = "❌ Error reading .env file";
        const auto firstEnvError = output.find(envError);
        if (firstEnvError != std::string::npos) {
            EXPECT_EQ(output.find(envError, firstEnvError + 1), std::string::npos) << output;
        }

        const fs::path logFile = home / "ApplicationSupport/ferrovane_debug.log";
        const std::string log = readFile(logFile);
        EXPECT_TRUE(inOrder(log, c.logLines));
        // The page names the log, and the splash left once it was shown.
        EXPECT_TRUE(inOrder(log, {"(debug log: " + logFile.string() + ")", "📱 AppState: marking as initialized"}));

        expectErrorPage(shot, c.detailShown);
    }
}

TEST(FailedStart, AStartScreenThatFailsShowsTheErrorPageAtOnceNamingPhpsException)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run through with-window-session.sh (ctest does)";
    const std::string routes = "routes/web.php";
    struct Case {
        const char *name;
        std::string route;
        bool debug;
        std::vector<std::string> logLines; // in order, in the debug log
        bool detailShown;
    };
    const Case cases[] = {
        {"screen-throws-debug",
         "Route::get('/native', function () { throw new \\RuntimeException('the start screen broke'); });",
         true,
         {"❌ The start screen failed: HTTP 500 for /native: RuntimeException: the start screen broke at ", routes + ":",
          "🧯 Showing the error page: The app could not start: its PHP code has an error."},
         true},
        {"screen-throws",
         "Route::get('/native', function () { throw new \\LogicException('no start screen'); });",
         false,
         {"❌ The start screen failed: HTTP 500 for /native: LogicException: no start screen at ",
          "🧯 Showing the error page: The app could not start: its PHP code has an error."},
         false},
        // A tree over the element region's node limit is refused.
        {"tree-refused",
         "Route::get('/native', fn () => Screen::serve(fn () => Node::make('column', 1)->children("
         "...array_map(fn ($i) => Node::make('text', $i + 1)->props(['text' => \"row $i\"]), range(1, 4004)))));",
         false,
         {"❌ The start screen failed: HTTP 500 for /native: Ferro\\Mobile\\Native\\TreeRefusedException: The native "
          "screen's element tree has 4,005 nodes, over the limit of 3,256 nodes",
          "🧯 Showing the error page: The app could not start: its PHP code has an error."},
         false},
        {"screen-answers-500",
         "Route::get('/native', fn () => response('broken', 500));",
         false,
         {"❌ The start screen failed: HTTP 500 for /native (no exception named)",
          "🧯 Showing the error page: The app could not start: its first page could not be shown."},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = g_root / ("home-" + std::string(c.name));
        const fs::path out = g_root / (std::string(c.name) + ".out");
        const fs::path shot = g_root / (std::string(c.name) + ".png");
        const fs::path bundle = failingStartScreenBundle(c.name, c.route, c.debug);
        EXPECT_EQ(waitForEnd(spawnProgram(bundle, home, out, shot)), 3) << readFile(out);
        const std::string output = readFile(out);
        EXPECT_EQ(output.find("⏰ No content"), std::string::npos) << "the watchdog was not waited for\n" << output;

        const std::string log = readFile(home / "ApplicationSupport/ferrovane_debug.log");
        EXPECT_TRUE(inOrder(log, c.logLines));
        EXPECT_TRUE(inOrder(log, {"🧯 Showing the error page", "📱 AppState: marking as initialized"}));
        std::printf("%s: session end to error page %lld ms, to the splash leaving %lld ms\n", c.name,
                    msBetween(log, "❌ The start screen failed", "🧯 Showing the error page"),
                    msBetween(log, "❌ The start screen failed", "📱 AppState: marking as initialized"));

        expectErrorPage(shot, c.detailShown);
    }
}

TEST(FailedStart, WithoutALoginKeyringTheKeyIsKeptInThePrivateFileOrTheFailedStoreIsNamed)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run through with-window-session.sh (ctest does)";
    const fs::path bundle = copyBundle("no-login");
    const fs::path home = g_root / "home-no-login";
    const fs::path support = home / "ApplicationSupport";
    const fs::path secrets = support / "ferrovane_secrets.json";
    const std::string logPath = (support / "ferrovane_debug.log").string();

    // The first launch stores its key in the private file and runs; the
    // second reads the same key back.
    std::string key;
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        const fs::path out = g_root / ("no-login-" + std::to_string(launch) + ".out");
        const fs::path shot = g_root / ("no-login-" + std::to_string(launch) + ".png");
        EXPECT_EQ(waitForEnd(spawnProgram(bundle, home, out, shot, noLoginKeyringProgram())), 0) << readFile(out);
        const std::string log = readFile(logPath);
        EXPECT_EQ(log.find("🧯 Showing the error page"), std::string::npos) << log;
        const std::string file = readFile(secrets);
        const auto at = file.find("base64:");
        ASSERT_NE(at, std::string::npos) << file;
        const std::string stored = file.substr(at, file.find('"', at) - at);
        if (launch == 0) {
            EXPECT_TRUE(inOrder(log, {"🔑 Generating new APP_KEY for first launch",
                                      "🔐 The Secret Service could not store the item (",
                                      "✅ APP_KEY stored in " + secrets.string() + " (readable only by this user)"}));
            key = stored;
        } else {
            EXPECT_TRUE(inOrder(log, {"=== NEW APP SESSION ===", "🔑 Retrieved existing APP_KEY from Keychain"}));
            EXPECT_EQ(log.rfind("🔑 Generating new APP_KEY"), log.find("🔑 Generating new APP_KEY")) << "one key";
            EXPECT_EQ(stored, key);
        }
        const Pixels pixels = loadPng(shot);
        ASSERT_GT(pixels.width, 0) << "no PNG at " << shot;
        EXPECT_LT(pixels.fraction(0, 60, headerAmber), 0.1) << "the app's page, not our error page";
    }

    // Neither the keyring nor the file can keep a new key (a list of
    // keyring items that cannot be read guards the file): the error page
    // says that the key could not be stored, not that PHP failed.
    const fs::path lostHome = g_root / "home-no-login-lost";
    fs::create_directories(lostHome / "ApplicationSupport/ferrovane_secrets.json.in-keyring");
    const fs::path out = g_root / "no-login-lost.out";
    const fs::path shot = g_root / "no-login-lost.png";
    EXPECT_EQ(waitForEnd(spawnProgram(copyBundle("no-login-lost"), lostHome, out, shot, noLoginKeyringProgram())), 3)
        << readFile(out);
    const std::string log = readFile(lostHome / "ApplicationSupport/ferrovane_debug.log");
    EXPECT_TRUE(inOrder(log, {"❌ Failed to store APP_KEY in Keychain: the Secret Service: ",
                              "🧯 Showing the error page: The app could not start: its application key could not be "
                              "stored."}));
    EXPECT_GT(loadPng(shot).fraction(0, 60, headerAmber), 0.6);
}

TEST(FailedStart, ATerminationSignalOnTheErrorPageStillEndsWithStatusZero)
{
    const fs::path home = g_root / "home-signal";
    const fs::path out = g_root / "signal.out";
    pid_t pid = spawnProgram(brokenZipBundle("signal"), home, out, {});
    bool shown = false;
    for (int i = 0; i < 900 && !shown; ++i) {
        shown = readFile(out).find("🧯 Showing the error page") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitForEnd(pid), 0) << readFile(out);
    EXPECT_TRUE(shown) << readFile(out);
}

// Refused over-the-air updates are written to the debug log, as a failed
// install from the bundle is; the bundle's app starts as usual.
TEST(FailedStart, RefusedUpdatesAreWrittenToTheDebugLog)
{
    const fs::path home = g_root / "home-refused-updates";
    fs::remove_all(home);
    const fs::path updates = home / "Documents/updates";
    fs::create_directories(updates);
    writeFile(updates / "broken.zip", "this is not a zip archive\n");
    writeZip((updates / "env-only.zip").string(), {{".env", "FERROVANE_APP_VERSION=9.0.0\n"}});
    const fs::path out = g_root / "refused-updates.out";
    const fs::path shot = g_root / "refused-updates.png";
    EXPECT_EQ(waitForEnd(spawnProgram(copyBundle("refused-updates"), home, out, shot)), 0) << readFile(out);
    const std::string log = readFile(home / "ApplicationSupport/ferrovane_debug.log");
    for (const std::string line :
         {"❌ The update could not be installed: broken.zip: refused, it could not be unpacked: ",
          "❌ The update could not be installed: env-only.zip: refused, the app is incomplete"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_TRUE(fs::exists(updates / "rejected/broken.zip"));
    EXPECT_TRUE(fs::exists(updates / "rejected/env-only.zip"));
}
