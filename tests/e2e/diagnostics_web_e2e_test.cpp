// Developer diagnostics in web mode on the real example app, in the real
// app window with its shared WebKitGTK view: a connection to the hot-reload
// listener reboots the runtime and reloads the page with "_cb=", which then
// shows an edited view; the performance read-out shows over the window.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app_paths.h"
#include "async_executor.h"
#include "app_state.h"
#include "app_window.h"
#include "example_app.h"
#include "files.h"
#include "frame_tracker.h"
#include "hot_reload_coordinator.h"
#include "hot_reload_live.h"
#include "hot_reload_server.h"
#include "loopback.h"
#include "main_loop.h"
#include "perf_functions.h"
#include "perf_overlay.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "pixels.h"
#include "queue_worker.h"
#include "shared_webview.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ferro::test::spinUntil;

namespace {

// Runs the example app once for the whole program, in a throwaway sandbox, and lets the tests
// drive its window from outside. The global environment boots PHP, opens the window and starts
// counting finished page loads; each test then navigates, reads the page through JavaScript and
// compares what it finds. Nothing runs a GTK main loop on its own, so page loads and callbacks
// advance only while a wait spins it. The tests share the runtime, the app's files, the web view
// and the reload coordinator, so what one leaves changed is there for the next.
fs::path g_root;
GtkApplication *g_app = nullptr;
GtkWindow *g_window = nullptr;
int g_finished = 0;

ferro::PersistentPHPRuntime &runtime() { return ferro::PersistentPHPRuntime::shared(); }
WebKitWebView *view() { return ferro::SharedWebView::shared().webView(); }

// Evaluation is asynchronous, so the loop is spun until the callback has filled the result. The
// value comes back as JSON: a string keeps its quotes, and a caller compares with "\"complete\"",
// not "complete". A script that throws or yields undefined gives an empty string.
std::string js(const std::string &script)
{
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject *source, GAsyncResult *res, gpointer data) {
            auto *r = static_cast<Result *>(data);
            JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
            if (value) {
                char *text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                r->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            r->done = true;
        },
        &result);
    spinUntil([&] { return result.done; }, 10s);
    return result.text;
}

// The count is taken before the action starts, so an earlier load cannot satisfy the wait. With 4
// loads finished before, only a fifth lets the page be asked for its readyState. WebKit reports a
// failed load as finished too, so true does not prove that the right page came; callers check its
// content.
bool navigate(const std::function<void()> &start)
{
    const int before = g_finished;
    start();
    return spinUntil([&] { return g_finished > before && js("document.readyState") == "\"complete\""; }, 60s);
}

class WebEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_root = ferro::test::freshSandbox("ferro-diagnostics-web");
        fs::create_directories(g_root);
        setenv("FERROVANE_HOME", g_root.c_str(), 1);
        setenv("FERROVANE_TMP_DIR", (g_root / "tmp").c_str(), 1);
        setenv("FERROVANE_TEST_ROUTES", "1", 1);
        // The last argument 0 keeps a renderer already chosen in the environment, while the
        // variables above are overwritten.
        setenv("GSK_RENDERER", "cairo", 0);
        ferro::AppPaths::setBundleDir(FERRO_EXAMPLE_BUNDLE);
        const fs::path app = g_root / "Documents/app";
        const fs::path support = ferro::AppPaths::supportDir();
        std::string error;
        ASSERT_TRUE(ferro::test::unpackExampleApp({app, support, g_root / "tmp"}, &error)) << error;
        ferro::test::pointRuntimeContextAt({app, support, g_root / "tmp"});
        ASSERT_TRUE(ferro::test::bootPersistentRuntime()) << persistent_php_boot_error();
        ferro::test::migrateExampleApp();

        gtk_init();
        // NON_UNIQUE keeps this process from handing over to another instance with the same id, so
        // the window is made here.
        g_app = gtk_application_new("org.ferrovane.DiagnosticsWebTest", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(g_app), nullptr, nullptr));
        ferro::SharedWebView::shared().makeCoordinator();
        ferro::AppState::shared().markReadyToLoad();
        g_window = ferro::createAppWindow(g_app);
        ferro::installPerfOverlay(g_window);
        // The load counter is connected only after this wait, so loads finished during start-up
        // are not counted.
        ASSERT_TRUE(spinUntil([] { return ferro::AppState::shared().isInitialized.get(); }, 60s));
        g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer) {
                             if (e == WEBKIT_LOAD_FINISHED) {
                                 ++g_finished;
                             }
                         }),
                         nullptr);
    }

    void TearDown() override
    {
        // The window is still null when SetUp stopped at an earlier assertion.
        if (g_window) {
            gtk_window_destroy(g_window);
        }
        // Started by the reload; they end before the runtime does.
        ferro::PHPQueueWorker::shared().stopAndWait();
        ferro::AsyncTaskExecutor::shared().stop();
        // Shutdown runs on the PHP thread and is waited for, so the sandbox is deleted only
        // afterwards.
        runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
        fs::remove_all(g_root);
    }
};
// Registered during static initialisation, before the tests run; GoogleTest owns the environment
// and deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new WebEnvironment);

// Sends no bytes: the connection alone is the signal.
bool connectOnce(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

} // namespace

TEST(DiagnosticsWebE2E, HotReloadReloadsThePageWithACacheStamp)
{
    ASSERT_TRUE(navigate([] { webkit_web_view_load_uri(view(), "php://127.0.0.1/_test/diagnostics/page"); }));
    ASSERT_EQ(js("document.getElementById('label').textContent"), "\"Before the reload\"");

    // The temporary stream closes at the end of this statement, so the new text is written out
    // before the reload is triggered.
    std::ofstream(g_root / "Documents/app/resources/views/diagnostics-label.blade.php") << "After the reload\n";
    bool rebooted = false;
    ferro::HotReloadServices services = ferro::liveHotReloadServices([] { return std::string("/"); }, {});
    // The capture copies the live reboot before the member is replaced, so the wrapper calls the
    // real one and not itself. Its result is passed on as well as recorded.
    services.reboot = [real = services.reboot, &rebooted] { return rebooted = real(); };
    ferro::HotReloadCoordinator::shared().setServices(std::move(services));
    ferro::HotReloadCoordinator::shared().activate();

    // The lines and their mutex are declared before the server, so they outlive it and its log
    // callback.
    std::mutex linesMutex;
    std::vector<std::string> lines;
    ferro::HotReloadServer::Options options;
    options.port = uint16_t(ferro::test::freePort());
    options.log = [&](std::string_view line) {
        std::lock_guard<std::mutex> guard(linesMutex);
        lines.emplace_back(line);
    };
    ferro::HotReloadServer server(options);
    server.start();
    // The first log line is awaited because a connection made too early would find no listener.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard<std::mutex> guard(linesMutex);
        return !lines.empty();
    }));

    const auto began = std::chrono::steady_clock::now();
    // The inner assertion leaves only the lambda; a refused connection is recorded, and navigate
    // then waits out its time and fails.
    ASSERT_TRUE(navigate([&] { ASSERT_TRUE(connectOnce(options.port)); }));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("hot reload in web mode, connection to the loaded page: %lld ms\n",
                static_cast<long long>(took.count()));
    const std::string uri = webkit_web_view_get_uri(view());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the stamp's value open.
    EXPECT_EQ(uri.rfind("php://127.0.0.1/_test/diagnostics/page?_cb=", 0), 0u) << uri;
    EXPECT_EQ(js("document.getElementById('label').textContent"), "\"After the reload\"");
    EXPECT_TRUE(rebooted);
    std::lock_guard<std::mutex> guard(linesMutex);
    EXPECT_EQ(lines.back(), "🔄 Hot reload triggered");
}

TEST(DiagnosticsWebE2E, AReloadAfterAFixedSyntaxErrorRunsPersistentAgain)
{
    ferro::HotReloadServices services = ferro::liveHotReloadServices([] { return std::string("/"); }, {});
    // Stays true through the broken round, when isBooted() turns false, so the second reload is
    // still told that persistent mode is on.
    services.persistentMode = [] { return true; };
    ferro::HotReloadCoordinator &coordinator = ferro::HotReloadCoordinator::shared();
    coordinator.setServices(std::move(services));
    coordinator.activate();
    // A reload ends once the reloaded page has loaded.
    auto reloadAndLoad = [&coordinator] {
        return navigate([&coordinator] { coordinator.reload(); }) &&
               spinUntil([&coordinator] { return !coordinator.reloadInProgress(); }, 30s);
    };
    // The page's text names the runner that answered. "no page" lacks the JSON quotes, so it can
    // never equal the expected "\"persistent\"".
    auto answeredBy = [] {
        if (!navigate([] { webkit_web_view_load_uri(view(), "php://127.0.0.1/_test/diagnostics/runtime"); })) {
            return std::string("no page");
        }
        return js("document.body.textContent.trim()");
    };
    ASSERT_EQ(answeredBy(), "\"persistent\"");

    const fs::path routes = g_root / "Documents/app/routes/web.php";
    const std::string good = ferro::test::readFile(routes);
    // An unread file would otherwise be written back empty as the good version.
    ASSERT_FALSE(good.empty());
    // The closure is never closed, which makes the whole routes file a parse error and not just
    // this route.
    ferro::test::writeFile(routes, good + "\nRoute::get('/broken', function () {\n");
    ASSERT_TRUE(reloadAndLoad());
    EXPECT_FALSE(runtime().isBooted()) << "the broken app cannot boot: requests go to the classic runner";

    ferro::test::writeFile(routes, good);
    ASSERT_TRUE(reloadAndLoad());
    EXPECT_TRUE(runtime().isBooted());
    EXPECT_EQ(answeredBy(), "\"persistent\"");
    EXPECT_TRUE(ferro::PHPQueueWorker::shared().isRunning());
    EXPECT_TRUE(ferro::AsyncTaskExecutor::shared().isRunning());
}

// Depth first, the root included; gives the first widget with the name, or null.
GtkWidget *findNamed(GtkWidget *root, const char *name)
{
    if (std::string(gtk_widget_get_name(root)) == name) {
        return root;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget *found = findNamed(c, name)) {
            return found;
        }
    }
    return nullptr;
}

TEST(DiagnosticsWebE2E, ReadOutShowsOverTheWebPageInAScreenshot)
{
    ASSERT_TRUE(navigate([] { webkit_web_view_load_uri(view(), "php://127.0.0.1/_test/diagnostics/page"); }));
    GtkWidget *pill = findNamed(GTK_WIDGET(g_window), "ferro-perf-overlay");
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(pill));

    ferro::PerfFunctions::SetFpsOverlayEnabled on;
    EXPECT_EQ(on.execute({{"enabled", true}}), (nlohmann::json{{"success", true}, {"fps_overlay_enabled", true}}));
    ASSERT_TRUE(spinUntil([] { return ferro::FrameTracker::shared().figures.get().frameCount > 2; }, 20s));
    EXPECT_TRUE(gtk_widget_get_visible(pill));
    // The condition is never true, so this simply spins the loop for 300 ms, giving the read-out
    // time to be laid out and painted.
    spinUntil([] { return false; }, 300ms);

    graphene_rect_t box;
    ASSERT_TRUE(gtk_widget_compute_bounds(pill, GTK_WIDGET(g_window), &box));
    const int width = gtk_widget_get_width(GTK_WIDGET(g_window));
    EXPECT_NEAR(box.origin.y, 50, 1);
    // The gap to the right edge: in a window 400 wide, a read-out at x 292 and 100 wide ends at
    // 392 and leaves 8.
    EXPECT_NEAR(width - (box.origin.x + box.size.width), 8, 1);

    const fs::path shot = g_root / "overlay.png";
    bool saved = false, done = false;
    ferro::saveWindowScreenshot(g_window, shot, [&](bool ok, const std::string &) {
        saved = ok;
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }, 20s));
    ASSERT_TRUE(saved);
    const ferro::test::Pixels px = ferro::test::loadPng(shot);
    ASSERT_GT(px.width, 0);
    // Bounds are in widget units, the picture in pixels: 800 pixels for a width of 400 gives 2, so
    // x 300 is read at pixel 600.
    const double scale = double(px.width) / width;
    // Dark pill at the read-out's place over the white page; white beside it.
    const auto inside = px.at(int((box.origin.x + 2) * scale), int((box.origin.y + box.size.height / 2) * scale));
    const auto beside = px.at(int((box.origin.x - 20) * scale), int((box.origin.y + box.size.height / 2) * scale));
    // The three channels are summed, so the limits are averages: below 110 each (330) is dark,
    // above 200 each (600) is light.
    EXPECT_LT(inside[0] + inside[1] + inside[2], 3 * 110);
    EXPECT_GT(beside[0] + beside[1] + beside[2], 3 * 200);

    ferro::PerfFunctions::SetFpsOverlayEnabled off;
    // Leaving out "enabled" counts as false and turns the read-out off.
    EXPECT_EQ(off.execute(nlohmann::json::object()),
              (nlohmann::json{{"success", true}, {"fps_overlay_enabled", false}}));
    ASSERT_TRUE(spinUntil([&] { return !gtk_widget_get_visible(pill); }, 5s));
}
