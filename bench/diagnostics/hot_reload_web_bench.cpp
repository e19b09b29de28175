// The full hot-reload cycle on the example app in web mode, in the real app
// window with its shared web view: from the listener's accepted connection
// to the reloaded page's finished load, split into the step's start on the
// runtime's queue, worker stop, pool stop, reboot, view:clear and the load.
// Each cycle edits the view the page shows.
//
//   with-window-session.sh hot_reload_web_bench [--cycles N]
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app_paths.h"
#include "app_state.h"
#include "app_window.h"
#include "async_executor.h"
#include "example_app.h"
#include "files.h"
#include "hot_reload_coordinator.h"
#include "hot_reload_live.h"
#include "hot_reload_server.h"
#include "loopback.h"
#include "main_loop.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "queue_worker.h"
#include "reload_marks.h"
#include "shared_webview.h"

using namespace ferro;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::connectOnce;
using bench::markReloadSteps;
using bench::Marks;
using bench::percentile;
using bench::startMarkedServer;
namespace fs = std::filesystem;

namespace {

// Counts finished loads. A wait notes the count first and then looks for a higher one, so there is
// no flag to clear between cycles.
int g_finished = 0;
WebKitWebView *view() { return SharedWebView::shared().webView(); }

} // namespace

int main(int argc, char **argv)
{
    int cycles = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0) {
            cycles = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    const fs::path root = test::freshSandbox("ferro-hot-reload-web-bench");
    fs::create_directories(root);
    // The environment is set before the runtime boots and GTK starts, since changing it is not
    // safe once other threads may read it.
    setenv("FERROVANE_HOME", root.c_str(), 1);
    setenv("FERROVANE_TMP_DIR", (root / "tmp").c_str(), 1);
    setenv("FERROVANE_TEST_ROUTES", "1", 1);
    AppPaths::setBundleDir(FERRO_EXAMPLE_BUNDLE);
    const fs::path app = root / "Documents/app";
    std::string error;
    if (!test::unpackExampleApp({app, AppPaths::supportDir(), root / "tmp"}, &error)) {
        std::fprintf(stderr, "hot_reload_web_bench: %s\n", error.c_str());
        return 1;
    }
    // The context has to point at the unpacked copy before the boot; the migration follows once
    // the runtime is up.
    test::pointRuntimeContextAt({app, AppPaths::supportDir(), root / "tmp"});
    if (!test::bootPersistentRuntime()) {
        std::fprintf(stderr, "hot_reload_web_bench: boot failed: %s\n", persistent_php_boot_error());
        return 1;
    }
    test::migrateExampleApp();
    gtk_init();
    GtkApplication *gtkApp = gtk_application_new("org.ferrovane.HotReloadWebBench", G_APPLICATION_NON_UNIQUE);
    // g_application_run() is not called here, so registering by hand is what emits startup, which
    // GTK expects before a window is added to the application.
    g_application_register(G_APPLICATION(gtkApp), nullptr, nullptr);
    SharedWebView::shared().makeCoordinator();
    AppState::shared().markReadyToLoad();
    GtkWindow *window = createAppWindow(gtkApp);
    if (!test::spinUntil([] { return AppState::shared().isInitialized.get(); }, 60s)) {
        std::fprintf(stderr, "hot_reload_web_bench: no first page\n");
        return 1;
    }
    Marks marks;
    // One load sends several load-changed events, and just the last stage is counted. The plus
    // sign turns the lambda into the plain function pointer that G_CALLBACK casts.
    g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer) {
                         if (e == WEBKIT_LOAD_FINISHED) {
                             ++g_finished;
                         }
                     }),
                     nullptr);
    // Noted before the load is requested. Waiting for this page keeps its finish from being taken
    // for that of the first cycle.
    int before = g_finished;
    webkit_web_view_load_uri(view(), "php://127.0.0.1/_test/diagnostics/page");
    test::spinUntil([&] { return g_finished > before; }, 60s);

    HotReloadServices s = liveHotReloadServices([] { return std::string("/"); }, {});
    markReloadSteps(s, marks);
    // Kept apart because the next statement replaces s.webView with a function that calls the real
    // one.
    auto realWebView = s.webView;
    s.webView = [&marks, realWebView]() -> std::shared_ptr<HotReloadServices::WebView> {
        // Forwards to the real view and marks "load" just before load(). A local struct cannot
        // capture, so the view and the marks are handed to it as members, and marks must outlive
        // it.
        struct Timed : HotReloadServices::WebView {
            std::shared_ptr<HotReloadServices::WebView> real;
            Marks *marks;
            std::optional<std::string> address() override { return real->address(); }
            void stopLoading() override { real->stopLoading(); }
            void load(const std::string &url) override
            {
                marks->mark("load");
                real->load(url);
            }
        };
        auto real = realWebView();
        // Passes the lack of a web view on, so the caller gets the same answer as without the
        // wrapper.
        if (!real) {
            return nullptr;
        }
        auto timedView = std::make_shared<Timed>();
        timedView->real = real;
        timedView->marks = &marks;
        return timedView;
    };
    HotReloadCoordinator::shared().setServices(std::move(s));
    HotReloadCoordinator::shared().activate();
    const auto server = startMarkedServer(marks);

    std::map<std::string, std::vector<double>> parts;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        std::ofstream(app / "resources/views/diagnostics-label.blade.php") << "Cycle " << cycle << "\n";
        // Read before the connection, so the finish waited for comes after the trigger.
        before = g_finished;
        connectOnce(server->port());
        if (!test::spinUntil([&] { return g_finished > before; }, 60s)) {
            std::fprintf(stderr, "hot_reload_web_bench: cycle %d did not load\n", cycle);
            return 1;
        }
        // Set when the wait returns, so the span ends once this thread has seen the count rise,
        // not in the signal handler.
        marks.mark("finished");
        parts["total"].push_back(marks.between("accepted", "finished"));
        parts["to the step"].push_back(marks.between("accepted", "step"));
        parts["worker stop"].push_back(marks.between("worker>", "worker<"));
        parts["pool stop"].push_back(marks.between("pool>", "pool<"));
        parts["reboot"].push_back(marks.between("reboot>", "reboot<"));
        parts["view:clear"].push_back(marks.between("clear>", "clear<"));
        parts["load"].push_back(marks.between("load", "finished"));
    }
    std::printf("hot reload, web mode, %d cycles (ms):\n", cycles);
    for (const char *name : {"total", "to the step", "worker stop", "pool stop", "reboot", "view:clear", "load"}) {
        // percentile() takes index size * q, cut to a whole number: for 30 cycles p50 is index 15
        // and p95 index 28, the second slowest.
        std::printf("  %-14s p50 %8.1f  p95 %8.1f\n", name, percentile(parts[name], 0.5),
                    percentile(parts[name], 0.95));
    }
    std::printf("  goal: total p50 <= 1500\n");

    // The runtime is shut down after the worker and the executor have stopped. That runs on its
    // own thread and this one waits for it, so the sandbox is removed only afterwards.
    PHPQueueWorker::shared().stopAndWait();
    AsyncTaskExecutor::shared().stop();
    gtk_window_destroy(window);
    PersistentPHPRuntime::shared().executeOnPHPThreadSync([] { PersistentPHPRuntime::shared().shutdown(); });
    fs::remove_all(root);
    return 0;
}
