// The platform-screen start against the real example app booted in the
// persistent runtime: a redirect hands over to the web view at the
// redirect's path, an answer without content leaves it to the watchdog.
// Also the reading of the answer's status and Location.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app_state.h"
#include "boot_state.h"
#include "example_app.h"
#include "main_loop.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "platform_start.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ferro::FerroSessionExit;
using ferro::PlatformStart;

namespace {

// Empty until SetUp fills them at run time, so nothing may use them during static initialisation.
// g_root holds the other two and doubles as home and temp folder.
fs::path g_root, g_app, g_support;

ferro::PersistentPHPRuntime &runtime() { return ferro::PersistentPHPRuntime::shared(); }

class AppEnvironment : public ::testing::Environment {
public:
    // Each step builds on the one before: the home variable is set before the runtime is touched,
    // the app is unpacked before the context points at it, and migrating needs a booted runtime. A
    // failed assertion leaves the remaining steps undone.
    void SetUp() override
    {
        g_root = ferro::test::freshSandbox("ferro-platform-start");
        g_app = g_root / "Documents/app";
        g_support = g_root / "ApplicationSupport";
        setenv("FERROVANE_HOME", g_root.c_str(), 1);
        std::string error;
        ASSERT_TRUE(ferro::test::unpackExampleApp({g_app, g_support, g_root}, &error)) << error;
        ferro::test::pointRuntimeContextAt({g_app, g_support, g_root});
        ASSERT_TRUE(ferro::test::bootPersistentRuntime()) << persistent_php_boot_error();
        ferro::test::migrateExampleApp();
    }
    void TearDown() override
    {
        // Shut down on the PHP thread, where the runtime was booted, and before the sandbox is
        // deleted, so the app's files and database do not vanish under a running engine.
        runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
        fs::remove_all(g_root);
    }
};
// Registered during static initialisation, hence before the tests run. GoogleTest takes ownership
// of the object and deletes it; the variable exists to make the call happen.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

using ferro::test::spinFor;
using ferro::test::spinUntil;

// A fresh launch state: splash up, web view withheld.
void resetLaunchState()
{
    // These objects are shared by the whole process and each PlatformStart test leaves both flags
    // true. Without the reset, a later test would begin as already initialised and its checks on
    // the flags would prove nothing.
    ferro::AppState::shared().isInitialized.set(false);
    ferro::BootState::shared().webViewAllowed.set(false);
    ferro::BootState::shared().pendingWebPath.reset();
}

// Records what PlatformStart reports through its seam. The optionals keep "never called" apart
// from a call with false or an empty path. The callbacks capture this, so the recorder is declared
// before the PlatformStart that uses it and outlives it.
struct Recorder {
    std::optional<std::string> exitedTo;
    int fallbacks = 0;
    std::optional<bool> elementUI;
    PlatformStart::Seam seam()
    {
        PlatformStart::Seam s;
        s.setElementUIActive = [this](bool active) { elementUI = active; };
        s.exitedToWeb = [this](const std::string &path) { exitedTo = path; };
        s.fellBackToWeb = [this] { ++fallbacks; };
        return s;
    }
};

} // namespace

TEST(PlatformStartAnswer, StatusAndLocation)
{
    struct Case {
        const char *answer;
        int status;
        std::optional<std::string> location, exitPath;
    };
    const Case cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: php://127.0.0.1/login\r\n\r\n", 302, "php://127.0.0.1/login", "/login"},
        {"HTTP/1.1 302 Found\r\nLOCATION:/home\r\n\r\nbody", 302, "/home", "/home"},
        {"HTTP/1.1 302 Found\r\nlocation: \thttp://other.host:8080/x?q=1#f \r\n\r\n", 302,
         "http://other.host:8080/x?q=1#f", "/x"},
        {"HTTP/1.1 302 Found\r\nLocation: /x?q=1\r\n\r\n", 302, "/x?q=1", "/x?q=1"},
        {"HTTP/1.1 301 Moved\r\nLocation: https://h/a%3Fb%20c\r\n\r\n", 301, "https://h/a%3Fb%20c", "/a%3Fb%20c"},
        {"HTTP/1.1 302 Found\r\nLocation: https://h\r\n\r\n", 302, "https://h", ""},
        {"HTTP/1.1 302 Found\r\nLocation: http://bad host/%zz\r\n\r\n", 302, "http://bad host/%zz", "/"},
        {"HTTP/1.1 302 Found\r\nLocation: a:b:c\r\n\r\n", 302, "a:b:c", "a:b:c"},
        {"HTTP/1.1 302 Found\r\n\r\n", 302, std::nullopt, std::nullopt},
        {"HTTP/1.1 302 Found\r\nLocation:   \r\n\r\n", 302, "", std::nullopt},
        {"HTTP/1.1 200 OK\r\nLocation: /x\r\n\r\n", 200, "/x", std::nullopt},
        {"HTTP/1.1 304 Not Modified\r\nLocation: /x\r\n\r\n", 304, "/x", "/x"},
        {"HTTP/1.1 399 X\r\nLocation: /x\r\n\r\n", 399, "/x", "/x"},
        {"HTTP/1.1 400 Bad\r\nLocation: /x\r\n\r\n", 400, "/x", std::nullopt},
        {"HTTP/1.1 abc Found\r\nLocation: /x\r\n\r\n", 200, "/x", std::nullopt},
        {"HTTP/1.1  302 Found\r\nLocation: /x\r\n\r\n", 200, "/x", std::nullopt},
        {"HTTP/1.1 +302 Found\r\nLocation: /x\r\n\r\n", 302, "/x", "/x"},
        {"HTTP/1.1 99999999999 Found\r\nLocation: /x\r\n\r\n", 200, "/x", std::nullopt},
        {"HTTP/1.1", 200, std::nullopt, std::nullopt},
        {"", 200, std::nullopt, std::nullopt},
        // No blank line: the whole answer is the head.
        {"HTTP/1.1 307 Temp\r\nX: 1\r\nLocation: /moved", 307, "/moved", "/moved"},
        // A Location line of the body does not count.
        {"HTTP/1.1 302 Found\r\n\r\nLocation: /x", 302, std::nullopt, std::nullopt},
        // The first of two.
        {"HTTP/1.1 302 Found\r\nLocation: /one\r\nLocation: /two\r\n\r\n", 302, "/one", "/one"},
    };
    for (const Case &c : cases) {
        FerroSessionExit exit = FerroSessionExit::parse(c.answer);
        EXPECT_EQ(exit.status, c.status) << c.answer;
        // Compared as optionals, so a blank Location (an empty string) and a missing one (nullopt)
        // are told apart.
        EXPECT_EQ(exit.location, c.location) << c.answer;
        EXPECT_EQ(exit.exitPath, c.exitPath) << c.answer;
    }
}

TEST(PlatformStart, RedirectHandsOverToTheWebViewAtItsPath)
{
    resetLaunchState();
    Recorder record;
    // The last argument is the watchdog's delay, kept short so that the test can wait past it.
    PlatformStart start(runtime(), record.seam(), 200ms);
    // Capturing starts before the session does, because the dispatch line checked below is printed
    // on the way in.
    testing::internal::CaptureStdout();
    start.startFerroSession("/go-home?from=start");
    // An assertion rather than an expectation, since exitedTo is dereferenced further down.
    ASSERT_TRUE(spinUntil([&] { return record.exitedTo.has_value(); }, 20s));
    // Armed only now, so that a slow answer cannot lose the race here.
    start.startFirstContentWatchdog();
    // Waits 500 ms against a watchdog of 200 ms, so a fallback that wrongly fired would have shown
    // up by now.
    spinFor(500ms);
    std::string out = testing::internal::GetCapturedStdout();

    // The redirect's target counts, not the requested path: neither "/go-home" nor its query is
    // carried over.
    EXPECT_EQ(*record.exitedTo, "/");
    EXPECT_EQ(ferro::BootState::shared().pendingWebPath, std::optional<std::string>("/"));
    EXPECT_TRUE(ferro::BootState::shared().webViewAllowed.get());
    EXPECT_TRUE(ferro::AppState::shared().isInitialized.get());
    // Holds a value only if the callback ran, so this shows that the element UI was actively
    // switched off.
    EXPECT_EQ(record.elementUI, std::optional<bool>(false));
    EXPECT_EQ(record.fallbacks, 0) << "the app was initialised: the watchdog stands down";
    EXPECT_NE(out.find("[FerroBoot] 🚀 Direct ferro dispatch: /go-home?from=start\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[FerroBoot] Ferro session exited: status=302 location="), std::string::npos) << out;
    EXPECT_NE(out.find("[FerroBoot] ⇄ EXIT_WEB → /\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("⏰"), std::string::npos) << out;
}

TEST(PlatformStart, AnswerWithoutContentFallsBackAfterTheWatchdog)
{
    resetLaunchState();
    Recorder record;
    PlatformStart start(runtime(), record.seam(), 300ms);
    testing::internal::CaptureStdout();
    start.startFerroSession("/");
    // Armed at once, unlike in the redirect test: a 200 answer brings no exit path, so it does not
    // matter whether the answer or the timer comes first.
    start.startFirstContentWatchdog();
    ASSERT_TRUE(spinUntil([&] { return record.fallbacks > 0; }, 20s));
    // Another full watchdog period, giving a second firing the chance to raise the count above
    // one.
    spinFor(300ms);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(record.fallbacks, 1) << "one shot";
    EXPECT_FALSE(record.exitedTo);
    EXPECT_FALSE(ferro::BootState::shared().pendingWebPath) << "the web view loads the start path";
    EXPECT_TRUE(ferro::BootState::shared().webViewAllowed.get());
    EXPECT_TRUE(ferro::AppState::shared().isInitialized.get());
    // Tests that the optional is empty, meaning the callback was never called, not that it was
    // called with false.
    EXPECT_FALSE(record.elementUI) << "the watchdog leaves the element UI alone";
    EXPECT_NE(out.find("[FerroBoot] Ferro session exited: status=200 location=nil"), std::string::npos) << out;
    // The expected text says 10 s although this watchdog was given 300 ms: the wording does not
    // follow the constructor's argument.
    EXPECT_NE(out.find("[FerroBoot] ⏰ No content 10s after ferro boot — falling back to WebView"), std::string::npos)
        << out;

    // A redirect that comes after the fallback still hands over; the app
    // stays initialised.
    start.handleFerroSessionExit("HTTP/1.1 302 Found\r\nLocation: /late\r\n\r\n");
    // Waits for the callback instead of expecting it to have run by the time the call above
    // returns.
    ASSERT_TRUE(spinUntil([&] { return record.exitedTo.has_value(); }, 5s));
    EXPECT_EQ(*record.exitedTo, "/late");
    EXPECT_EQ(ferro::BootState::shared().pendingWebPath, std::optional<std::string>("/late"));
    EXPECT_TRUE(ferro::AppState::shared().isInitialized.get());
    // Unset after the fallback and false now, so it was the redirect that switched the element UI
    // off.
    EXPECT_EQ(record.elementUI, std::optional<bool>(false));
}
