// The PHP web-view element under Xvfb (run through
// tests/support/with-display.sh dbus-run-session --), on the example app
// booted in this process:
//  - mount to first finished load: a "webview" node with "php" true made
//    and shown, until its view has finished loading the page its own slot
//    served; the first mount, then mounts that follow a released view;
//  - a page load in a view whose slot has booted (the warm slot): a new
//    address loaded until finished.
// Each mount boots a web-view slot, which boots the app in an engine
// context of its own: that is most of a mount's time.
//
//   webview_bench [--count N]
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "example_app.h"
#include "files.h"
#include "main_loop.h"
#include "node_tree.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "webview_renderer.h"
#include "webview_runtime.h"

namespace {

using namespace ferro;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    std::vector<double> values;
    void print(const char *what) const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty()) {
            std::printf("%-46s no samples\n", what);
            return;
        }
        std::printf("%-46s median %8.1f ms   min %8.1f   max %8.1f   (n=%zu)\n", what, v[v.size() / 2], v.front(),
                    v.back(), v.size());
    }
};

// Until the view has finished a load whose address contains 'needle'; the
// time it took, or a negative number on time-out.
double untilFinished(WebKitWebView *view, const std::string &needle, Clock::time_point from)
{
    struct Watch {
        std::string needle;
        bool done = false;
        Clock::time_point at;
    } watch{needle, false, {}};
    const gulong handler = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView *v, WebKitLoadEvent event, Watch *w) {
            const char *uri = webkit_web_view_get_uri(v);
            if (event == WEBKIT_LOAD_FINISHED && uri && std::strstr(uri, w->needle.c_str())) {
                w->done = true;
                w->at = Clock::now();
            }
        }),
        &watch);
    const bool ok = test::spinUntil([&] { return watch.done; }, std::chrono::seconds(60));
    g_signal_handler_disconnect(view, handler);
    return ok ? ms(watch.at - from) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) {
            count = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    setenv("FERROVANE_TEST_ROUTES", "1", 1);
    const std::filesystem::path root = test::freshSandbox("ferro-webview-bench");
    const test::ExampleAppDirs dirs{root / "Documents/app", root / "ApplicationSupport", root};
    std::string error;
    if (!test::unpackExampleApp(dirs, &error)) {
        std::fprintf(stderr, "unpack failed: %s\n", error.c_str());
        return 1;
    }
    test::pointRuntimeContextAt(dirs);
    if (!test::bootPersistentRuntime()) {
        std::fprintf(stderr, "boot failed: %s\n", persistent_php_boot_error());
        return 1;
    }
    test::migrateExampleApp();
    gtk_init();
    // Each PHP view's own runtime, as the app's window hands it.
    WebviewElementServices services;
    services.makeAnswerer = []() -> std::shared_ptr<RequestAnswerer> { return WebviewPHPRuntime::create(); };
    setWebviewElementServices(std::move(services));

    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_window_present(GTK_WINDOW(window));

    Figures first, mounts, loads;
    for (int round = 0; round <= count; ++round) {
        const std::string src = "/_test/native/webview/echo?x=mount" + std::to_string(round);
        const Clock::time_point start = Clock::now();
        auto content = makeWebviewContent(
            *test::node(2, "webview", std::nullopt, {}, std::nullopt, GenericProps({{"php", true}, {"src", src}})));
        gtk_window_set_child(GTK_WINDOW(window), content->widget());
        WebKitWebView *view = webviewElementView(content->widget());
        const double mounted = untilFinished(view, "x=mount" + std::to_string(round), start);
        (round == 0 ? first : mounts).values.push_back(mounted);
        // The slot is warm now: further pages of the same view.
        for (int page = 0; page < 3; ++page) {
            const std::string address = "php://127.0.0.1/_test/native/webview/echo?x=page" +
                                        std::to_string(round * 10 + page);
            const Clock::time_point asked = Clock::now();
            webkit_web_view_load_uri(view, address.c_str());
            loads.values.push_back(untilFinished(view, "x=page" + std::to_string(round * 10 + page), asked));
        }
        auto runtime = webviewElementRuntime(content->widget());
        gtk_window_set_child(GTK_WINDOW(window), nullptr); // disposes the element: the slot is released
        content.reset();
        test::drainMainContext();
        // Wait for the release to have run before the next mount boots.
        bool released = false;
        runtime->dispatch({"GET", "/", std::nullopt, std::nullopt, {}}, [&](std::string) { released = true; });
        test::spinUntil([&] { return released; }, std::chrono::seconds(30));
    }
    std::printf("PHP web-view element (negative: timed out)\n");
    first.print("first mount to finished load");
    mounts.print("later mounts to finished load");
    loads.print("page load on a booted slot");

    gtk_window_destroy(GTK_WINDOW(window));
    test::drainMainContext();
    auto &runtime = PersistentPHPRuntime::shared();
    runtime.executeOnPHPThreadSync([&] { runtime.shutdown(); });
    std::filesystem::remove_all(root);
    return 0;
}
