// A native screen reached from a web page, end to end on the real example
// app: the app's shared web view shows a page (routes/test.php,
// "_test/web/to-native") whose link, clicked through XTest, opens a native
// route; at that screen's root Alt+Left and the mouse's back button go back
// to the page, and a hot reload while it shows brings the screen back.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include <string>

#include "async_executor.h"
#include "boot_state.h"
#include "content_view.h"
#include "hot_reload_coordinator.h"
#include "hot_reload_live.h"
#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "persistent_runtime.h"
#include "queue_worker.h"
#include "shared_webview.h"
#include "tree_renderer.h"
#include "ui_bridge.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::NativeHarness;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

constexpr const char *kPage = "php://127.0.0.1/_test/web/to-native";

const char *layer() { return ContentView::visibleLayer(gtk_window_get_child(GTK_WINDOW(harness().window()))); }

WebKitWebView *webView() { return SharedWebView::shared().webView(); }

// The page at rest in the web layer.
bool pageShown()
{
    WebKitWebView *v = webView();
    return v && std::string(layer()) == "web" && !webkit_web_view_is_loading(v) && webkit_web_view_get_uri(v) &&
           std::string(webkit_web_view_get_uri(v)) == kPage && !FerroUIBridge::shared().isActive();
}

// The native screen on show, with node 3 reading 'text'.
bool screenShows(const std::string &text)
{
    NodeView *v = harness().view(3);
    return std::string(layer()) == "screens" && v && v->node()->props.getString("text") == text &&
           gtk_widget_is_drawable(harness().widget(3));
}

int count(const char *key)
{
    int n = 0;
    for (const auto &e : harness().events()) {
        n += e.value("route", "") == "from-web" && e.contains(key) ? 1 : 0;
    }
    return n;
}

// Clicks the page's link (it covers the page) and waits for the screen.
void openFromPage()
{
    NativeHarness &h = harness();
    ASSERT_TRUE(h.waitFor(pageShown, 30s)) << "the page is not shown";
    const int served = count("served");
    ASSERT_TRUE(h.clickWidget(GTK_WIDGET(webView())));
    ASSERT_TRUE(h.waitFor([] { return screenShows("count 0"); }, 30s)) << "the link did not open the native screen";
    EXPECT_EQ(count("served"), served + 1);
    EXPECT_TRUE(nativeScreenFromWebPage());
}

TEST(NativeWebHandBack, BackAtTheRootGoesToThePageAndAHotReloadShowsTheScreenAgain)
{
    NativeHarness &h = harness();
    BootState::shared().allowWebView(std::string("/_test/web/to-native"));
    openFromPage();
    // The screen takes taps as a start screen does.
    ASSERT_TRUE(h.click(2));
    ASSERT_TRUE(h.waitFor([] { return screenShows("count 1"); }));
    const auto served = h.events();
    EXPECT_EQ(served.back().value("route", ""), "from-web");

    // Alt+Left at the root: PHP hands back to the page that linked.
    const int exits = count("exit");
    ASSERT_TRUE(h.key("alt+Left"));
    ASSERT_TRUE(h.waitFor(pageShown, 30s)) << "Alt+Left did not go back to the page; layer " << layer() << "; events "
                                           << nlohmann::json(h.events()).dump();
    ASSERT_EQ(count("exit"), exits + 1);
    for (const auto &e : h.events()) {
        if (e.value("route", "") == "from-web" && e.contains("exit")) {
            EXPECT_EQ(e["exit"], "redirect");
            EXPECT_EQ(e["linked_from"], "/_test/web/to-native");
        }
    }
    EXPECT_FALSE(nativeScreenFromWebPage());

    // The mouse's back button does the same.
    openFromPage();
    ASSERT_TRUE(h.clickWidget(h.widget(1), 8));
    ASSERT_TRUE(h.waitFor(pageShown, 30s)) << "the mouse's back button did not go back to the page";

    // A hot reload while the screen shows: the screen comes back, from a new
    // serve on the rebooted runtime, without the reload pill.
    openFromPage();
    HotReloadCoordinator::shared().setServices(liveHotReloadServices([] { return std::string("/"); }, {}));
    HotReloadCoordinator::shared().activate();
    const int servedBefore = count("served");
    HotReloadCoordinator::shared().reload();
    ASSERT_TRUE(h.waitFor(
        [&] {
            return count("served") == servedBefore + 1 && screenShows("count 0") &&
                   !FerroUIBridge::shared().isReloading.get();
        },
        60s))
        << "the screen did not come back after the reload; layer " << layer();
    // Still the page's screen: its back goes to the page.
    ASSERT_TRUE(h.key("alt+Left"));
    ASSERT_TRUE(h.waitFor(pageShown, 30s)) << "after the reload, Alt+Left did not go back to the page";

    // The reload started the queue worker and the async pool, which the
    // harness does not run.
    PHPQueueWorker::shared().stopAndWait();
    AsyncTaskExecutor::shared().stop();
}

} // namespace
} // namespace ferro
