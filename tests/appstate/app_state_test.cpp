// The observable start-up state: defaults, marks, and what observers see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "files.h"
#include "app_state.h"
#include "boot_state.h"
#include "debug_logger.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

// The shared logger writes into a folder of this test.
const fs::path support = [] {
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-appstate");
    setenv("FERROVANE_SUPPORT_DIR", dir.c_str(), 1);
    return dir;
}();

std::string logText() { return ferro::test::readFile(DebugLogger::shared().getLogPath()); }

std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(AppState, StartsFalseMarksOnlyRaiseAndEveryMarkLogsAndNotifies)
{
    AppState &state = AppState::shared();
    EXPECT_FALSE(state.isReadyToLoad.get());
    EXPECT_FALSE(state.isInitialized.get());

    std::vector<std::pair<bool, Animation>> seen;
    auto token = state.isInitialized.observe([&](bool value, const Animation &a) { seen.emplace_back(value, a); });
    state.markReadyToLoad();
    EXPECT_TRUE(state.isReadyToLoad.get());
    EXPECT_FALSE(state.isInitialized.get());
    state.markInitialized();
    state.markInitialized();
    state.isInitialized.unobserve(token);
    state.markInitialized();

    EXPECT_TRUE(state.isInitialized.get());
    ASSERT_EQ(seen.size(), 2u) << "each mark notifies again, while observed";
    EXPECT_EQ(seen[0].second, Animation::easeInOut(std::chrono::milliseconds(300)));
    const std::string log = logText();
    EXPECT_EQ(count(log, "] 📱 AppState: ready to load WebView\n"), 1u) << log;
    EXPECT_EQ(count(log, "] 📱 AppState: marking as initialized\n"), 3u) << log;
    EXPECT_EQ(DebugLogger::shared().getLogPath(), (support / "ferrovane_debug.log").string());
}

TEST(BootState, AllowWebViewReplacesOrClearsThePendingPathAndAlwaysNotifies)
{
    BootState &boot = BootState::shared();
    EXPECT_TRUE(boot.webViewAllowed.get());
    EXPECT_EQ(boot.pendingWebPath, std::nullopt);

    int notified = 0;
    std::optional<std::string> pathSeen;
    boot.webViewAllowed.observe([&](bool, const Animation &) {
        ++notified;
        pathSeen = boot.pendingWebPath; // set before the flag changes
    });
    boot.webViewAllowed.set(false);
    boot.allowWebView("/login");
    EXPECT_TRUE(boot.webViewAllowed.get());
    EXPECT_EQ(pathSeen, "/login");
    boot.allowWebView(std::nullopt);
    EXPECT_EQ(boot.pendingWebPath, std::nullopt);
    EXPECT_EQ(notified, 3);
}
