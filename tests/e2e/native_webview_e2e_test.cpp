// Web-view elements end to end: routes of the real example app publish PHP
// web views (served by web-view slots of their own through the php scheme)
// and a plain view of HTML text; the pages load in real WebKitGTK views
// under Xvfb, their navigations reach PHP, a click on a link out of the app
// goes to the launcher (a recording one here), and a fifth PHP view gets
// the runtime's 503 text.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "capture_output.h"
#include "main_loop.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "persistent_runtime.h"
#include "webview_renderer.h"
#include "webview_runtime.h"

namespace ferro {
namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

WebKitWebView *viewOf(uint32_t nodeId)
{
    NodeView *v = harness().view(nodeId);
    return v ? webviewElementView(v->contentWidget()) : nullptr;
}

// A script's result as text, through our own script API (which works also
// where page scripts are off).
std::string evaluate(WebKitWebView *view, const char *script)
{
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject *source, GAsyncResult *async, gpointer data) {
            auto *r = static_cast<Result *>(data);
            JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr);
            if (value) {
                char *text = jsc_value_to_string(value);
                r->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            r->done = true;
        },
        &result);
    test::spinUntil([&] { return result.done; }, std::chrono::seconds(10));
    return result.text;
}

// The page's text; "" while there is none.
std::string pageText(WebKitWebView *view) { return evaluate(view, "document.body ? document.body.innerText : ''"); }

bool waitForText(uint32_t nodeId, const std::string &needle, std::string *text)
{
    return test::spinUntil(
        [&] {
            WebKitWebView *view = viewOf(nodeId);
            *text = view && !webkit_web_view_is_loading(view) ? pageText(view) : "";
            return text->find(needle) != std::string::npos;
        },
        std::chrono::seconds(60));
}

std::string contextOf(const std::string &text)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex("context ([0-9a-f]+)")) ? m[1].str() : "";
}

std::vector<nlohmann::json> echoLoads()
{
    std::vector<nlohmann::json> loads;
    for (const auto &e : harness().events()) {
        if (e.value("route", "") == "webview-echo") {
            loads.push_back(e);
        }
    }
    return loads;
}

// Leaves the route for one without web views and waits until the runtimes
// of its views have run their release (a dispatch queued behind it answers).
void switchAwayAndDrain(const std::vector<std::shared_ptr<RequestAnswerer>> &runtimes)
{
    ASSERT_TRUE(harness().leave());
    harness().open("/_test/native/press");
    ASSERT_TRUE(harness().waitForScreen(1));
    for (const auto &runtime : runtimes) {
        std::promise<std::string> answer;
        runtime->dispatch({"GET", "/", std::nullopt, std::nullopt, {}},
                          [&](std::string raw) { answer.set_value(raw); });
        EXPECT_EQ(answer.get_future().get(), WebviewPHPRuntime::unavailableResponse);
    }
    ASSERT_TRUE(harness().leave());
}

TEST(NativeWebview, PhpViewFromItsOwnSlotPlainViewWithoutScriptsOrPhp)
{
    auto &h = harness();
    // The context that answers the app's own requests, for comparison.
    std::string persistentPage;
    auto &persistent = PersistentPHPRuntime::shared();
    persistent.executeOnPHPThreadSync([&] {
        persistentPage = persistent.dispatch({"GET", "/_test/native/webview/echo", std::nullopt, "x=p", {}});
    });
    const std::string persistentContext = contextOf(persistentPage);
    ASSERT_FALSE(persistentContext.empty()) << persistentPage;

    std::vector<std::string> launched;
    setWebviewExternalLauncher([&](const std::string &url) { launched.push_back(url); });
    std::string php, log;
    const std::size_t loadsBefore = echoLoads().size();
    log = test::captureStdout([&] {
        h.open("/_test/native/webview");
        ASSERT_TRUE(h.waitForScreen(1));
        ASSERT_TRUE(waitForText(2, "context", &php)) << php;
        ASSERT_TRUE(test::spinUntil([] { return viewOf(3) && !webkit_web_view_is_loading(viewOf(3)); }));
    });

    // Served by a web-view slot of its own: another context than the
    // persistent runtime's, the slot's request in the log.
    EXPECT_NE(contextOf(php), persistentContext);
    EXPECT_NE(php.find("x=1"), std::string::npos) << php;
    std::smatch slot;
    ASSERT_TRUE(std::regex_search(log, slot, std::regex(R"(webview runtime: boot OK \(slot (\d)\))"))) << log;
    EXPECT_NE(log.find("[WEBVIEW:" + slot[1].str() + "] --> GET /_test/native/webview/echo"), std::string::npos) << log;
    EXPECT_NE(log.find("[Ferrovane] webview(php): loading php://127.0.0.1/_test/native/webview/echo?x=1"),
              std::string::npos);

    // The navigation report carries the whole address.
    const int64_t navigated = h.view(2)->node()->props.getCallbackId("on_navigated");
    ASSERT_NE(navigated, 0);
    ASSERT_TRUE(h.waitFor([&] {
        for (const auto &e : h.events()) {
            if (e.value("node_id", 0) == 2 && e.value("callback_id", int64_t(0)) == navigated) {
                return true;
            }
        }
        return false;
    }));
    for (const auto &e : h.events()) {
        if (e.value("node_id", 0) == 2) {
            EXPECT_EQ(e["text"], "php://127.0.0.1/_test/native/webview/echo?x=1");
        }
    }

    // PHP republishes node 2 with the same "src": the page is not loaded
    // again. The app's page scripts are in the PHP view only.
    ASSERT_TRUE(h.waitFor([&] { return h.view(2)->node()->props.getString("a11y_label") == "navigations 1"; }));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(evaluate(viewOf(2), "typeof window.Ferro"), "object");
    EXPECT_EQ(evaluate(viewOf(3), "typeof window.Ferro"), "undefined");

    // The plain view: its script did not run, and its frame's php:// load
    // never reached PHP (only the PHP view's page did).
    EXPECT_STREQ(webkit_web_view_get_title(viewOf(3)), "plain");
    const auto loads = echoLoads();
    ASSERT_EQ(loads.size(), loadsBefore + 1);
    EXPECT_EQ(loads.back()["query"], nlohmann::json({{"x", "1"}}));

    // A click on the page's link to https goes to the launcher; the page stays.
    ASSERT_TRUE(h.clickWidget(GTK_WIDGET(viewOf(2))));
    ASSERT_TRUE(test::spinUntil([&] { return !launched.empty(); }));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(launched, std::vector<std::string>{"https://example.org/outside"});
    EXPECT_STREQ(webkit_web_view_get_uri(viewOf(2)), "php://127.0.0.1/_test/native/webview/echo?x=1");
    EXPECT_EQ(contextOf(pageText(viewOf(2))), contextOf(php));

    // A page that sends itself to mailto: as it loads, with no click, goes
    // nowhere (our own scripts would count as the user's).
    log = test::captureStdout([&] {
        webkit_web_view_load_uri(viewOf(2), "php://127.0.0.1/_test/native/webview/echo?x=2&auto=mailto:a@example.org");
        std::string again;
        EXPECT_TRUE(waitForText(2, "x=2", &again)) << again;
        test::spinUntil([] { return false; }, std::chrono::milliseconds(800));
    });
    EXPECT_NE(log.find("[Ferrovane] webview(php): policy — external cancel mailto:a@example.org"), std::string::npos)
        << log;
    EXPECT_EQ(launched.size(), 1u);
    setWebviewExternalLauncher(nullptr);

    switchAwayAndDrain({webviewElementRuntime(h.view(2)->contentWidget())});
}

TEST(NativeWebview, AFifthPhpViewGetsTheUnavailableText)
{
    auto &h = harness();
    h.open("/_test/native/webview?php=5");
    ASSERT_TRUE(h.waitForScreen(1));
    std::set<std::string> contexts;
    int unavailable = 0;
    std::vector<std::shared_ptr<RequestAnswerer>> runtimes;
    for (uint32_t id = 10; id < 15; ++id) {
        std::string text;
        ASSERT_TRUE(test::spinUntil(
            [&] {
                WebKitWebView *view = viewOf(id);
                text = view && !webkit_web_view_is_loading(view) ? pageText(view) : "";
                return text.find("context") != std::string::npos || text.find("unavailable") != std::string::npos;
            },
            std::chrono::seconds(90)))
            << "view " << id << ": " << text;
        if (text.find("Webview PHP runtime unavailable.") != std::string::npos) {
            ++unavailable;
        } else {
            contexts.insert(contextOf(text));
        }
        runtimes.push_back(webviewElementRuntime(h.view(id)->contentWidget()));
    }
    EXPECT_EQ(unavailable, 1);
    EXPECT_EQ(contexts.size(), 4u) << "four slots, four contexts";
    switchAwayAndDrain(runtimes);
}

// The example app's inbox carries the notes page in a PHP web view; its
// navigation report reaches PHP, which names the page under it.
TEST(NativeWebview, TheInboxShowsTheNotesPage)
{
    auto &h = harness();
    h.open("/native/inbox");
    ASSERT_TRUE(h.waitForScreen(1));
    ASSERT_TRUE(test::spinUntil(
        [] {
            WebKitWebView *view = viewOf(50);
            const char *title = view ? webkit_web_view_get_title(view) : nullptr;
            return title && std::string(title) == "Notes";
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(h.waitFor(
        [&] { return h.view(51) && h.view(51)->node()->props.getString("text") == "Showing php://127.0.0.1/notes"; }));
    switchAwayAndDrain({webviewElementRuntime(h.view(50)->contentWidget())});
}

} // namespace
} // namespace ferro
