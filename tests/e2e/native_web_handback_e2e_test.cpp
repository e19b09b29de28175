// A native screen reached from a web page, end to end on the real example
// app: the app's shared web view shows a page (routes/test.php,
// "_test/web/to-native") whose link, clicked through XTest, opens a native
// route; at that screen's root Alt+Left and the mouse's back button go back
// to the page, and a hot reload while it shows brings the screen back. The
// example's tab shell, linked from "_test/web/to-tabs", goes back to its
// page at the root of the selected tab's stack, and pops a level first.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "async_executor.h"
#include "boot_state.h"
#include "content_view.h"
#include "hot_reload_coordinator.h"
#include "hot_reload_live.h"
#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "per_tab_content.h"
#include "persistent_runtime.h"
#include "queue_worker.h"
#include "root_tabs_renderer.h"
#include "shared_webview.h"
#include "stack_view.h"
#include "tree_renderer.h"
#include "ui_bridge.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::NativeHarness;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

constexpr const char *kPage = "php://127.0.0.1/_test/web/to-native";
constexpr const char *kTabsPage = "php://127.0.0.1/_test/web/to-tabs";

const char *layer() { return ContentView::visibleLayer(gtk_window_get_child(GTK_WINDOW(harness().window()))); }

WebKitWebView *webView() { return SharedWebView::shared().webView(); }

// The page at rest in the web layer.
bool pageShown(const char *page = kPage)
{
    WebKitWebView *v = webView();
    return v && std::string(layer()) == "web" && !webkit_web_view_is_loading(v) && webkit_web_view_get_uri(v) &&
           std::string(webkit_web_view_get_uri(v)) == page && !FerroUIBridge::shared().isActive();
}

// The native screen on show, with node 3 reading 'text'.
bool screenShows(const std::string &text)
{
    NodeView *v = harness().view(3);
    return std::string(layer()) == "screens" && v && v->node()->props.getString("text") == text &&
           gtk_widget_is_drawable(harness().widget(3));
}

int count(const char *key, const char *route = "from-web")
{
    int n = 0;
    for (const auto &e : harness().events()) {
        n += e.value("route", "") == route && e.contains(key) ? 1 : 0;
    }
    return n;
}

// Clicks the page's link (it covers the page) and waits for the screen.
void openFromPage()
{
    NativeHarness &h = harness();
    ASSERT_TRUE(h.waitFor([] { return pageShown(); }, 30s)) << "the page is not shown";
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
    ASSERT_TRUE(h.waitFor([] { return pageShown(); }, 30s)) << "Alt+Left did not go back to the page; layer " << layer()
                                                            << "; events " << nlohmann::json(h.events()).dump();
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
    ASSERT_TRUE(h.waitFor([] { return pageShown(); }, 30s)) << "the mouse's back button did not go back to the page";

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
    ASSERT_TRUE(h.waitFor([] { return pageShown(); }, 30s)) << "after the reload, Alt+Left did not go back to the page";

    // The reload started the queue worker and the async pool, which the
    // harness does not run.
    PHPQueueWorker::shared().stopAndWait();
    AsyncTaskExecutor::shared().stop();
}

// The example's tab shell (examples/notes/app/Native/TabsShell.php) as
// "_test/native/tabs-from-web" serves it.
constexpr const char *kTabs = "tabs-from-web";
constexpr uint32_t kOpenNote = 21, kToInbox = 32, kOpenMessage = 31;

RootTabsProbe shell()
{
    FerroTreeRenderer *s = harness().screen();
    return rootTabsProbe(s ? s->rootWidget() : nullptr);
}

// The node view of 'id' on the top level of tab 'tab' while that tab's page
// is on show and at rest, or null.
NodeView *onPage(int tab, uint32_t id)
{
    RootTabsProbe p = shell();
    PerTabContent *page = p.page ? p.page(tab) : nullptr;
    if (std::string(layer()) != "screens" || !page || p.visiblePage != page->widget() ||
        (page->stack() && page->stack()->transitionRunning())) {
        return nullptr;
    }
    std::vector<NodeView *> pending{page->topScreen()};
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i] && pending[i]->id() == id) {
            return gtk_widget_is_drawable(nodeViewWidget(*pending[i])) ? pending[i] : nullptr;
        }
        if (pending[i]) {
            pending.insert(pending.end(), pending[i]->children().begin(), pending[i]->children().end());
        }
    }
    return nullptr;
}

std::size_t depthOf(int tab)
{
    PerTabContent *page = shell().page ? shell().page(tab) : nullptr;
    return page && page->stack() ? page->stack()->depth() : 0;
}

// PHP's last tree names 'uri' as the screen shown.
bool published(const char *uri)
{
    FerroTreeRenderer *s = harness().screen();
    return s && s->rootNode() && s->rootNode()->props.getString("current_uri") == uri;
}

int systemBacks()
{
    int n = 0;
    for (const auto &e : harness().events()) {
        n += e.value("route", "") == kTabs && e.value("type", -1) == 8 ? 1 : 0;
    }
    return n;
}

// Clicks the tabs page's link (it covers the page): the shell on Home's root.
void openTabsFromPage()
{
    NativeHarness &h = harness();
    ASSERT_TRUE(h.waitFor([] { return pageShown(kTabsPage); }, 30s)) << "the tabs page is not shown";
    const int served = count("served", kTabs);
    ASSERT_TRUE(h.clickWidget(GTK_WIDGET(webView())));
    ASSERT_TRUE(h.waitFor([] { return onPage(0, kOpenNote) && published("/home"); }, 30s))
        << "the link did not open the tab shell; layer " << layer();
    EXPECT_EQ(count("served", kTabs), served + 1);
    EXPECT_EQ(depthOf(0), 1u);
    EXPECT_TRUE(nativeScreenFromWebPage());
}

// The page shows again, and the shell's loop ended with a redirect to it.
void expectHandedBack(int exitsBefore, const char *how)
{
    NativeHarness &h = harness();
    ASSERT_TRUE(h.waitFor([] { return pageShown(kTabsPage); }, 30s))
        << how << " did not go back to the page; layer " << layer() << "; events " << nlohmann::json(h.events()).dump();
    ASSERT_EQ(count("exit", kTabs), exitsBefore + 1);
    nlohmann::json last;
    for (const auto &e : h.events()) {
        if (e.value("route", "") == kTabs && e.contains("exit")) {
            last = e;
        }
    }
    EXPECT_EQ(last["exit"], "redirect");
    EXPECT_EQ(last["linked_from"], "/_test/web/to-tabs");
    EXPECT_FALSE(nativeScreenFromWebPage());
}

// Presses a node of the tab on show and waits until PHP's tree shows 'uri'
// at rest with 'node' on tab 'tab', its stack 'depth' deep.
void pressAndWait(int tabBefore, uint32_t press, int tab, const char *uri, uint32_t node, std::size_t depth)
{
    NativeHarness &h = harness();
    NodeView *v = onPage(tabBefore, press);
    ASSERT_NE(v, nullptr) << "node " << press << " is not on show";
    ASSERT_TRUE(h.clickWidget(nodeViewWidget(*v)));
    ASSERT_TRUE(h.waitFor([&] { return published(uri) && onPage(tab, node) && depthOf(tab) == depth; }))
        << "the press of " << press << " did not show " << uri;
}

TEST(NativeWebHandBack, ATabShellGoesBackToThePageAtTheRootOfTheSelectedTabsStack)
{
    NativeHarness &h = harness();
    BootState::shared().allowWebView(std::string("/_test/web/to-tabs"));
    if (WebKitWebView *v = webView(); v && !pageShown(kTabsPage)) {
        // An earlier test made the web view: it loads the page itself.
        webkit_web_view_load_uri(v, kTabsPage);
    }

    // At the root of Home's stack, Alt+Left hands back at once.
    openTabsFromPage();
    int exits = count("exit", kTabs);
    int backs = systemBacks();
    ASSERT_TRUE(h.key("alt+Left"));
    expectHandedBack(exits, "Alt+Left at Home's root");
    EXPECT_EQ(systemBacks(), backs + 1);

    // With a level pushed on Home, the first Alt+Left pops it and stays in
    // the shell (PHP answers with Home's root); the second hands back.
    openTabsFromPage();
    pressAndWait(0, kOpenNote, 0, "/home/note/1", kToInbox, 2);
    exits = count("exit", kTabs);
    backs = systemBacks();
    ASSERT_TRUE(h.key("alt+Left"));
    ASSERT_TRUE(h.waitFor([] { return published("/home") && onPage(0, kOpenNote) && depthOf(0) == 1; }))
        << "Alt+Left did not pop the note level";
    EXPECT_EQ(systemBacks(), backs + 1);
    EXPECT_EQ(count("exit", kTabs), exits) << "the pop left the shell";
    EXPECT_TRUE(FerroUIBridge::shared().isActive());
    ASSERT_TRUE(h.key("alt+Left"));
    expectHandedBack(exits, "Alt+Left at Home's root after the pop");

    // The selected tab's stack decides: with the note still pushed on Home,
    // the mouse's back button pops Inbox's level, then at Inbox's root hands
    // back.
    openTabsFromPage();
    pressAndWait(0, kOpenNote, 0, "/home/note/1", kToInbox, 2);
    pressAndWait(0, kToInbox, 1, "/inbox", kOpenMessage, 1);
    pressAndWait(1, kOpenMessage, 1, "/inbox/7", 56, 2);
    EXPECT_EQ(depthOf(0), 2u) << "Home lost its level";
    exits = count("exit", kTabs);
    ASSERT_TRUE(h.clickWidget(shell().page(1)->widget(), 8));
    ASSERT_TRUE(h.waitFor([] { return published("/inbox") && onPage(1, kOpenMessage) && depthOf(1) == 1; }))
        << "the mouse's back button did not pop the message level";
    EXPECT_EQ(count("exit", kTabs), exits) << "the pop left the shell";
    ASSERT_TRUE(h.clickWidget(shell().page(1)->widget(), 8));
    expectHandedBack(exits, "the mouse's back button at Inbox's root");
}

} // namespace
} // namespace ferro
