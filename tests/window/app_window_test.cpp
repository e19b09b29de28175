// The app window on the real example app: the real GTK window, the shared
// WebKitGTK view with its page scripts and coordinator, the php scheme
// handler and the persistent runtime, under Xvfb in a private D-Bus session.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "files.h"
#include "app_paths.h"
#include "app_state.h"
#include "app_window.h"
#include "boot_state.h"
#include "content_view.h"
#include "debug_logger.h"
#include "escape_hatch_gesture.h"
#include "example_app.h"
#include "laravel_bridge.h"
#include "main_loop.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "pixels.h"
#include "runtime_context.h"
#include "shared_webview.h"
#include "ui_bridge.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

fs::path g_root;
GtkApplication *g_app = nullptr;
GtkWindow *g_window = nullptr;
int g_savedStdout = -1;
std::vector<std::string> g_opened; // what the coordinator sent outside the app
double g_firstPageMs = 0;
int g_finished = 0; // finished loads of the shared view

ferro::PersistentPHPRuntime &runtime() { return ferro::PersistentPHPRuntime::shared(); }

using ferro::test::spinUntil;

void spinFor(std::chrono::milliseconds span)
{
    auto end = std::chrono::steady_clock::now() + span;
    spinUntil([&] { return std::chrono::steady_clock::now() > end; }, span + 1s);
}

WebKitWebView *view() { return ferro::SharedWebView::shared().webView(); }

// The page's value of a script, as JSON text ("" when the evaluation failed,
// e.g. while a navigation replaces the page).
std::string js(const std::string &script, WebKitWebView *target = view())
{
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        target, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject *source, GAsyncResult *res, gpointer data) {
            auto *r = static_cast<Result *>(data);
            GError *error = nullptr;
            JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (value) {
                char *text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                r->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            g_clear_error(&error);
            r->done = true;
        },
        &result);
    spinUntil([&] { return result.done; }, 10s);
    return result.text;
}

std::string output()
{
    std::fflush(stdout);
    return ferro::test::readFile(g_root / "stdout.log");
}

bool outputHas(const std::string &needle) { return output().find(needle) != std::string::npos; }

using ferro::test::loadPng;
using ferro::test::Pixels;

// A Settings portal of our own on the private session bus, as a desktop's:
// Read answers the colour scheme, SettingChanged announces a new one.
GDBusConnection *g_bus = nullptr;
guint32 g_portalScheme = 0; // no preference

bool startSettingsPortal()
{
    static const char *xml = "<node><interface name='org.freedesktop.portal.Settings'>"
                             "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                             "<arg type='v' direction='out'/></method>"
                             "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
                             "</interface></node>";
    g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!g_bus) {
        return false;
    }
    GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection *, const char *, const char *, const char *, const char *, GVariant *,
           GDBusMethodInvocation *invocation, gpointer) {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(g_portalScheme))));
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(g_bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(info);
    static bool owned = false;
    g_bus_own_name_on_connection(
        g_bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection *, const char *, gpointer) { owned = true; }, nullptr, nullptr, nullptr);
    return spinUntil([] { return owned; }, 5s);
}

void portalSchemeChanged(guint32 scheme)
{
    g_portalScheme = scheme;
    g_dbus_connection_emit_signal(
        g_bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
}

class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_root = ferro::test::freshSandbox("ferro-window-test");
        fs::create_directories(g_root);
        // The app's own lines (console capture, coordinator) go to a file
        // the tests read; the file is echoed at the end.
        std::fflush(stdout);
        g_savedStdout = dup(STDOUT_FILENO);
        FILE *log = std::fopen((g_root / "stdout.log").c_str(), "w");
        ASSERT_NE(log, nullptr);
        dup2(fileno(log), STDOUT_FILENO);
        std::fclose(log);

        setenv("FERROVANE_HOME", g_root.c_str(), 1);
        setenv("FERROVANE_TMP_DIR", (g_root / "tmp").c_str(), 1);
        ferro::AppPaths::setBundleDir(FERRO_EXAMPLE_BUNDLE);
        const fs::path app = g_root / "Documents/app";
        const fs::path support = ferro::AppPaths::supportDir();
        std::string error;
        ASSERT_TRUE(ferro::test::unpackExampleApp({app, support, g_root / "tmp"}, &error)) << error;
        ferro::test::pointRuntimeContextAt({app, support, g_root / "tmp"});
        ASSERT_TRUE(ferro::test::bootPersistentRuntime()) << persistent_php_boot_error();
        const std::string migrated = ferro::test::migrateExampleApp();
        ASSERT_NE(migrated.find("Migrated"), std::string::npos) << migrated;

        gtk_init();
        g_app = gtk_application_new("org.ferrovane.WindowTest", G_APPLICATION_NON_UNIQUE);
        GError *gerror = nullptr;
        ASSERT_TRUE(g_application_register(G_APPLICATION(g_app), nullptr, &gerror)) << gerror->message;
        ASSERT_TRUE(startSettingsPortal());
        auto coordinator = ferro::SharedWebView::shared().makeCoordinator();
        coordinator->openExternal = [](const std::string &url) { g_opened.push_back(url); };

        auto begin = std::chrono::steady_clock::now();
        ferro::AppState::shared().markReadyToLoad();
        // As the README's headless run: the first page is saved as PNG.
        setenv("FERROVANE_SCREENSHOT", (g_root / "shots/first-page.png").c_str(), 1);
        g_window = ferro::createAppWindow(g_app);
        ASSERT_TRUE(spinUntil([] { return ferro::AppState::shared().isInitialized.get(); }, 60s))
            << "the first page was never shown\n"
            << output();
        g_firstPageMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        g_signal_connect(ferro::SharedWebView::shared().webView(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer) {
                             if (e == WEBKIT_LOAD_FINISHED) {
                                 ++g_finished;
                             }
                         }),
                         nullptr);
    }

    void TearDown() override
    {
        if (g_window) {
            gtk_window_destroy(g_window);
        }
        runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
        std::string text = output();
        std::fflush(stdout);
        if (g_savedStdout >= 0) {
            dup2(g_savedStdout, STDOUT_FILENO);
        }
        std::fprintf(stderr, "---- app output ----\n%s\n", text.c_str());
        fs::remove_all(g_root);
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// Runs 'start' and waits until the page load it causes has finished.
bool navigate(const std::function<void()> &start)
{
    const int before = g_finished;
    start();
    return spinUntil([&] { return g_finished > before && js("document.readyState") == "\"complete\""; });
}

void loadHome()
{
    ASSERT_TRUE(navigate([] { webkit_web_view_load_uri(view(), "php://127.0.0.1/"); }));
    ASSERT_EQ(js("document.title"), "\"Notes\"");
}

TEST(AppWindow, LaunchShowsTheHomePageAndTheSplashGoes)
{
    std::fprintf(stderr, "[ measure ] window created -> first page shown: %.0f ms\n", g_firstPageMs);
    ASSERT_TRUE(spinUntil([] { return ferro::appWindowSplash(g_window) == nullptr; }));
    ASSERT_NE(ferro::appWindowContentView(g_window), nullptr);

    // The window saved what it first showed: the page (white, with dark
    // text), not the splash's navy launch picture.
    const fs::path first = g_root / "shots/first-page.png";
    ASSERT_TRUE(spinUntil([&] { return outputHas("📸 First page saved to " + first.string()); })) << output();
    Pixels page = loadPng(first);
    ASSERT_EQ(page.width, gtk_widget_get_width(GTK_WIDGET(g_window)));
    EXPECT_GT(page.fraction([](int r, int g, int b) { return r > 240 && g > 240 && b > 240; }), 0.5);
    EXPECT_GT(page.fraction([](int r, int g, int b) { return r < 60 && g < 60 && b < 60; }), 0.0005);
    EXPECT_LT(page.fraction([](int r, int g, int b) { return r < 50 && g > 40 && g < 70 && b > 75 && b < 110; }), 0.01);

    EXPECT_STREQ(ferro::ContentView::visibleLayer(ferro::appWindowContentView(g_window)), "web");

    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view())), "php://127.0.0.1/");
    EXPECT_TRUE(spinUntil([] { return gtk_widget_get_opacity(GTK_WIDGET(view())) == 1.0; }));
    EXPECT_EQ(js("document.title"), "\"Notes\"");
    EXPECT_EQ(js("document.querySelector('h1').textContent"), "\"Notes\"");
    // Our page scripts ran: the helper, the stylesheet and the inline values.
    EXPECT_EQ(js("document.body.classList.contains('ferrovane-ios')"), "true");
    EXPECT_EQ(js("typeof window.Ferro.on"), "\"function\"");
    EXPECT_EQ(js("document.body.style.userSelect"), "\"none\"");
    EXPECT_EQ(js("document.documentElement.style.getPropertyValue('--inset-top')"), "\"0.0px\"");
    EXPECT_EQ(js("document.documentElement.style.getPropertyValue('--ferro-color-scheme')"), "\"light\"");
    EXPECT_EQ(
        js("Array.from(document.querySelectorAll('style')).some(s => s.textContent.includes('--inset-top:env(safe-area-inset-top,0px)'))"),
        "true");

    // The window shows the page: paint the page magenta and the window's
    // pixels follow; a splash left on top would keep them its own colour.
    js("document.body.style.background = 'rgb(255, 0, 255)'; document.documentElement.style.background = 'rgb(255, 0, 255)';");
    spinFor(400ms);
    const fs::path shot = g_root / "window.png";
    bool done = false, saved = false;
    std::string error;
    ferro::saveWindowScreenshot(g_window, shot.string(), [&](bool ok, const std::string &why) {
        done = true;
        saved = ok;
        error = why;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    ASSERT_TRUE(saved) << error;
    Pixels pixels = loadPng(shot);
    ASSERT_GT(pixels.width, 0);
    const double magenta = pixels.fraction([](int r, int g, int b) { return r > 230 && g < 30 && b > 230; });
    EXPECT_GT(magenta, 0.5) << "window " << pixels.width << "x" << pixels.height;
}

TEST(AppWindow, CsrfFormPostsAndTheRedirectShowsTheValue)
{
    loadHome();
    const std::string title = "Written in the window \\\"7\\\"";
    ASSERT_TRUE(navigate([&] {
        js("document.querySelector('input[name=title]').value = \"" + title +
           "\";"
           "document.querySelector('textarea[name=body]').value = 'with <b>markup</b> & more';"
           "document.getElementById('note-form').submit();");
    }));
    EXPECT_EQ(js("document.getElementById('status') ? document.getElementById('status').textContent : ''"),
              "\"Note saved.\"");
    EXPECT_EQ(js("document.querySelector('#notes li strong').textContent"), "\"Written in the window \\\"7\\\"\"");
    EXPECT_EQ(js("document.querySelector('#notes li').textContent.includes('with <b>markup</b> & more')"), "true");
    // The session cookie came back: the visit counter went on.
    EXPECT_NE(js("document.querySelector('[data-visits]').dataset.visits"), "\"1\"");
}

TEST(AppWindow, PageConsoleReachesTheAppOutput)
{
    js("console.warn('a', 1); console.log(); console.error({k: 1});");
    EXPECT_TRUE(spinUntil([] { return outputHas("\nJS warn: a 1\n"); }));
    EXPECT_TRUE(spinUntil([] { return outputHas("\nJS log: \n"); }));
    EXPECT_TRUE(spinUntil([] { return outputHas("\nJS error: [object Object]\n"); }));
}

TEST(AppWindow, AppEventsReachFerroOnInThePage)
{
    loadHome();
    js("window.__got = [];"
       "Ferro.on('\\\\Ferro\\\\Mobile\\\\Events\\\\System\\\\AppearanceChanged', (p, n) => __got.push(['appearance', p, n]));"
       "Ferro.on('Ferro\\\\Mobile\\\\Events\\\\Motion\\\\ShakeDetected', (p, n) => __got.push(['shake', p, n]));"
       "Ferro.on('odd \"name\"\\n</script>', (p, n) => __got.push(['odd', p, n]));");
    auto got = [] {
        std::string text = js("JSON.stringify(window.__got || [])");
        json outer = json::parse(text, nullptr, false);
        json inner = outer.is_string() ? json::parse(outer.get<std::string>(), nullptr, false) : json();
        return inner.is_array() ? inner : json::array();
    };

    // A change of the desktop's appearance goes to the page (and PHP).
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    ASSERT_TRUE(spinUntil([&] { return got().size() >= 1; })) << output();
    EXPECT_EQ(got()[0],
              json::array({"appearance", {{"mode", "dark"}}, "Ferro\\Mobile\\Events\\System\\AppearanceChanged"}));

    // The shake shortcut's action.
    g_action_group_activate_action(G_ACTION_GROUP(g_app), "shake", nullptr);
    ASSERT_TRUE(spinUntil([&] { return got().size() >= 2; }));
    EXPECT_EQ(got()[1], json::array({"shake", json::object(), "Ferro\\Mobile\\Events\\Motion\\ShakeDetected"}));

    // Names and payloads that would break a spliced script arrive whole.
    const json payload = {{"text", "a'b\"c\\d\n</script><script>window.__pwned=1</script>\u2028"}, {"n", 1}};
    ferro::LaravelBridge::shared().send("odd \"name\"\n</script>", payload);
    ASSERT_TRUE(spinUntil([&] { return got().size() >= 3; }));
    EXPECT_EQ(got()[2], json::array({"odd", payload, "odd \"name\"\n</script>"}));
    EXPECT_EQ(js("typeof window.__pwned"), "\"undefined\"");

    EXPECT_TRUE(outputHas("JavaScript event '\"Ferro\\\\Mobile\\\\Events\\\\Motion\\\\ShakeDetected\"' dispatched."));
    // Each event is also posted to the app's event endpoint through PHP.
    EXPECT_TRUE(spinUntil([] { return outputHas("--> POST /_ferro/api/events"); })) << output();
    EXPECT_TRUE(spinUntil([] { return outputHas("API Event Dispatch"); }));

    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    ASSERT_TRUE(spinUntil([&] { return got().size() >= 4; }));
    EXPECT_EQ(got()[3][1], json({{"mode", "light"}}));

    // The desktop's own setting through the Settings portal: dark, then
    // "no preference" (GTK's light again).
    portalSchemeChanged(1);
    ASSERT_TRUE(spinUntil([&] { return got().size() >= 5; }));
    EXPECT_EQ(got()[4][1], json({{"mode", "dark"}}));
    // While the portal says dark, GTK's flag changes nothing.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    portalSchemeChanged(0);
    ASSERT_TRUE(spinUntil([&] { return got().size() >= 6; }));
    EXPECT_EQ(got()[5][1], json({{"mode", "light"}}));
    spinFor(200ms);
    EXPECT_EQ(got().size(), 6u);
}

TEST(AppWindow, ExternalLinksLeaveTheViewAndLoopbackLinksStay)
{
    loadHome();
    g_opened.clear();
    js("for (const href of ['https://example.com/away?x=1', 'mailto:someone@example.com', 'http://localhost/']) {"
       "  const a = document.createElement('a'); a.href = href; document.body.appendChild(a); a.click(); }");
    ASSERT_TRUE(spinUntil([] { return g_opened.size() >= 3; }));
    EXPECT_EQ(g_opened, (std::vector<std::string>{"https://example.com/away?x=1", "mailto:someone@example.com",
                                                  "http://localhost/"}));
    spinFor(300ms);
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view())), "php://127.0.0.1/");
    EXPECT_EQ(js("document.title"), "\"Notes\"");

    // A link to the loopback address is rewritten to the app's origin.
    ASSERT_TRUE(navigate([] { js("window.location.href = 'http://127.0.0.1:8000/notes.json?x=1#frag';"); }));
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view())), "php://127.0.0.1/notes.json?x=1#frag");
    EXPECT_NE(js("document.body.textContent").find("count"), std::string::npos);
    EXPECT_EQ(g_opened.size(), 3u);
}

TEST(AppWindow, ElementUIAndWebLayerTakeTurnsOnOneWebView)
{
    loadHome();
    GtkWidget *content = ferro::appWindowContentView(g_window);
    WebKitWebView *before = view();
    js("window.__kept = 'still here';");
    ferro::FerroUIBridge &bridge = ferro::FerroUIBridge::shared();

    // Active without a tree: still the web layer.
    bridge.setIsActive(true);
    EXPECT_STREQ(ferro::ContentView::visibleLayer(content), "web");
    bridge.setCurrentTree(ferro::FerroUITree{});
    EXPECT_STREQ(ferro::ContentView::visibleLayer(content), "screens");
    spinFor(300ms);
    // The web view lives on out of sight, page and all.
    ASSERT_EQ(view(), before);
    EXPECT_EQ(js("window.__kept"), "\"still here\"");

    bridge.isReloading.set(true);
    GtkWidget *pill = nullptr;
    for (GtkWidget *w = gtk_widget_get_first_child(content); w; w = gtk_widget_get_next_sibling(w)) {
        if (std::string(gtk_widget_get_name(w)) == "reload-indicator") {
            pill = w;
        }
    }
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(gtk_revealer_get_reveal_child(GTK_REVEALER(pill)));
    bridge.isReloading.set(false);
    EXPECT_FALSE(gtk_revealer_get_reveal_child(GTK_REVEALER(pill)));

    // A committed web navigation hands the window back to the web layer.
    ASSERT_TRUE(navigate([] { webkit_web_view_load_uri(view(), "php://127.0.0.1/?again=1"); }));
    EXPECT_FALSE(bridge.isActive());
    EXPECT_STREQ(ferro::ContentView::visibleLayer(content), "web");
    EXPECT_EQ(view(), before);
    EXPECT_TRUE(webkit_web_view_can_go_back(view()));
    bridge.setCurrentTree(std::nullopt);
}

TEST(AppWindow, EscapeHatchShortcutLogsAndPosts)
{
    int posted = 0;
    ferro::NotificationCenter::defaultCenter().addObserver(ferro::kEscapeHatchNotification,
                                                           [&](const ferro::Notification &) { ++posted; });
    g_action_group_activate_action(G_ACTION_GROUP(g_app), "escape-hatch", nullptr);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(outputHas("🖐️ 3-finger swipe-right → LarkEscapeHatch"));

    // The swipe itself: one three-finger swipe on the window, in the capture
    // phase so the touches still reach the page.
    GListModel *controllers = gtk_widget_observe_controllers(GTK_WIDGET(g_window));
    int swipes = 0;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        GObject *controller = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_SWIPE(controller)) {
            guint points = 0;
            g_object_get(controller, "n-points", &points, nullptr);
            EXPECT_EQ(points, 3u);
            EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller)), GTK_PHASE_CAPTURE);
            ++swipes;
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    EXPECT_EQ(swipes, 1);
}

TEST(AppWindow, AFailedFirstLoadIsNotFadedIn)
{
    // A second view with a coordinator of its own, as the shared one is
    // before its first page.
    GtkWidget *window = gtk_window_new();
    GtkWidget *web = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), web);
    gtk_window_present(GTK_WINDOW(window));
    int finished = 0;
    g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer data) {
                         if (e == WEBKIT_LOAD_FINISHED) {
                             ++*static_cast<int *>(data);
                         }
                     }),
                     &finished);
    {
        auto coordinator = std::make_unique<ferro::WebView::Coordinator>();
        coordinator->setWebView(WEBKIT_WEB_VIEW(web));
        ferro::WebView::addSwipeGestureSupport(WEBKIT_WEB_VIEW(web), *coordinator);
        gtk_widget_set_opacity(web, 0.0);

        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), "file:///nonexistent/ferrovane/page.html");
        ASSERT_TRUE(spinUntil([&] { return finished >= 1; }));
        spinFor(500ms);
        EXPECT_EQ(gtk_widget_get_opacity(web), 0.0);
        EXPECT_FALSE(coordinator->hasCompletedInitialLoad());
        EXPECT_TRUE(outputHas("❌ WebView load failed: file:///nonexistent/ferrovane/page.html"));

        // The next page that really shows fades in.
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(web), "<p>shown</p>", "about:blank");
        ASSERT_TRUE(spinUntil([&] { return finished >= 2; }));
        EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_opacity(web) == 1.0; }));
        EXPECT_TRUE(coordinator->hasCompletedInitialLoad());
        g_signal_handlers_disconnect_by_data(web, coordinator.get());
    }
    gtk_window_destroy(GTK_WINDOW(window));
}

// The app's first page watched by a coordinator: a server error or a load
// that fails is reported (and not shown), any other answer is a shown page.
// The pages come from a scheme of the test's own, answering the status its
// host names.
TEST(AppWindow, AFirstPageThatFailsIsReportedAndNotShown)
{
    WebKitWebContext *context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(
        context, "answer",
        [](WebKitURISchemeRequest *request, gpointer) {
            const std::string path = webkit_uri_scheme_request_get_path(request);
            const int status = std::atoi(path.c_str() + 1);
            static const char body[] = "<p>PHP's own page</p>";
            GInputStream *stream = g_memory_input_stream_new_from_data(body, sizeof body - 1, nullptr);
            WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, sizeof body - 1);
            webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
            webkit_uri_scheme_response_set_content_type(response, "text/html");
            webkit_uri_scheme_request_finish_with_response(request, response);
            g_object_unref(response);
            g_object_unref(stream);
        },
        nullptr, nullptr);
    struct Case {
        const char *uri;
        const char *reported; // what the report starts with; null: none
    };
    const Case cases[] = {
        {"answer://page/500", "HTTP 500 for answer://page/500"},
        {"answer://page/503", "HTTP 503 for answer://page/503"},
        {"file:///nonexistent/ferrovane/first.html", "file:///nonexistent/ferrovane/first.html: "},
        {"answer://page/200", nullptr},
        {"answer://page/404", nullptr}, // the app's own answer, shown as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        GtkWidget *window = gtk_window_new();
        GtkWidget *web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
        gtk_window_set_child(GTK_WINDOW(window), web);
        gtk_window_present(GTK_WINDOW(window));
        int finished = 0;
        g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer data) {
                             if (e == WEBKIT_LOAD_FINISHED) {
                                 ++*static_cast<int *>(data);
                             }
                         }),
                         &finished);
        {
            auto coordinator = std::make_unique<ferro::WebView::Coordinator>();
            std::vector<std::string> reports;
            coordinator->firstPageFailed = [&](const std::string &what) { reports.push_back(what); };
            coordinator->setWebView(WEBKIT_WEB_VIEW(web));
            ferro::WebView::addSwipeGestureSupport(WEBKIT_WEB_VIEW(web), *coordinator);
            gtk_widget_set_opacity(web, 0.0);

            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), c.uri);
            ASSERT_TRUE(spinUntil([&] { return finished >= 1; }));
            spinFor(300ms);
            if (c.reported) {
                ASSERT_EQ(reports.size(), 1u);
                EXPECT_EQ(reports[0].rfind(c.reported, 0), 0u) << reports[0];
                EXPECT_FALSE(coordinator->hasCompletedInitialLoad());
                EXPECT_EQ(gtk_widget_get_opacity(web), 0.0);
                // The error page that follows is the first shown page, and
                // is not watched any more.
                webkit_web_view_load_html(WEBKIT_WEB_VIEW(web), "<p>ours</p>", nullptr);
                ASSERT_TRUE(spinUntil([&] { return finished >= 2; }));
                EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_opacity(web) == 1.0; }));
            } else {
                EXPECT_TRUE(reports.empty()) << reports[0];
                EXPECT_TRUE(spinUntil([&] { return gtk_widget_get_opacity(web) == 1.0; }));
            }
            EXPECT_TRUE(coordinator->hasCompletedInitialLoad());
            // Later pages are the app's business, whatever they answer.
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), "answer://page/500");
            ASSERT_TRUE(spinUntil([&] { return finished >= (c.reported ? 3 : 2); }));
            EXPECT_EQ(reports.size(), c.reported ? 1u : 0u);
            g_signal_handlers_disconnect_by_data(web, coordinator.get());
        }
        gtk_window_destroy(GTK_WINDOW(window));
    }
    g_object_unref(context);
}

// The error page in a real view: its text is the plain message and the
// debug log's path; the failure's own text (hostile markup here) shows, as
// text, only for a development bundle.
TEST(AppWindow, TheErrorPageSaysWhatFailedAndShowsTheDetailOnlyForADevelopmentBundle)
{
    GtkWidget *window = gtk_window_new();
    GtkWidget *web = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), web);
    gtk_window_present(GTK_WINDOW(window));
    int finished = 0;
    g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer data) {
                         if (e == WEBKIT_LOAD_FINISHED) {
                             ++*static_cast<int *>(data);
                         }
                     }),
                     &finished);
    const std::string detail = "Fatal error: <script>document.title='taken'</script> & <b id=\"bold\">'x'</b>\n"
                               "in /app/routes/web.php \xff";
    const ferro::StartFailure failure{ferro::StartFailure::Cause::PhpError, detail};
    ferro::BootState &boot = ferro::BootState::shared();
    const bool wasDebug = boot.debugBundle;
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "development bundle" : "release bundle");
        boot.debugBundle = debug;
        const int before = finished;
        ferro::showStartFailurePage(WEBKIT_WEB_VIEW(web), failure);
        ASSERT_TRUE(spinUntil([&] { return finished > before; }));
        WebKitWebView *page = WEBKIT_WEB_VIEW(web);
        EXPECT_EQ(js("document.title", page), "\"The app could not start\"");
        EXPECT_EQ(js("document.getElementById('message').textContent", page),
                  "\"The app could not start: its PHP code has an error.\"");
        EXPECT_EQ(js("document.getElementById('log-path').textContent", page),
                  json(ferro::DebugLogger::shared().getLogPath()).dump());
        EXPECT_EQ(js("document.querySelectorAll('script, b').length", page), "0");
        if (debug) {
            // Shown as it was written (the byte that is no UTF-8 replaced).
            EXPECT_EQ(js("document.getElementById('detail').textContent", page),
                      json(detail.substr(0, detail.size() - 1) + "\uFFFD").dump());
        } else {
            EXPECT_EQ(js("document.getElementById('detail') === null", page), "true");
            EXPECT_EQ(js("document.body.textContent.includes('web.php')", page), "false");
        }
    }
    boot.debugBundle = wasDebug;
    EXPECT_TRUE(
        outputHas("🧯 Showing the error page: The app could not start: its PHP code has an error. (debug log: " +
                  ferro::DebugLogger::shared().getLogPath() + ")"));
    gtk_window_destroy(GTK_WINDOW(window));
}

} // namespace

// PHP's 3xx answer for a page load the view stopped meanwhile (a
// platform-screen exit, long after the first load) still takes the view to
// its path: through the redirect, as the pending first-load path is read
// no more.
TEST(AppWindow, ARedirectAnsweredForAStoppedLoadAfterTheFirstPageStillNavigates)
{
    ASSERT_TRUE(navigate([] { webkit_web_view_load_uri(view(), "php://127.0.0.1/notes.json"); }));
    std::atomic<bool> release{false};
    runtime().executeOnPHPThreadAsync([&] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // /go-home answers 302 to /; the load waits for the held PHP queue and
    // is stopped before the answer comes.
    webkit_web_view_load_uri(view(), "php://127.0.0.1/go-home");
    spinFor(500ms);
    webkit_web_view_stop_loading(view());
    spinFor(200ms);
    const int before = g_finished;
    release = true;
    ASSERT_TRUE(spinUntil([&] { return g_finished > before && js("document.readyState") == "\"complete\""; }, 30s))
        << output();
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view())), "php://127.0.0.1/");
    EXPECT_EQ(js("document.title"), "\"Notes\"");
    EXPECT_NE(output().find("[FerroBoot] ⇄ orphaned EXIT_WEB → / (scheme task was cancelled)"), std::string::npos);
    EXPECT_FALSE(ferro::BootState::shared().pendingWebPath.has_value());
}
