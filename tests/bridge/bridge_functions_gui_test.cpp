// The function groups that show windows, driven by real PHP code: a job in
// the booted example app (async pool) calls the bridge and collects the
// events that come back, while this thread runs the GTK main loop on a
// virtual display with a stand-in app window (a window holding an overlay).
//
// Alerts are answered by activating their buttons and their Escape shortcut
// through GTK; toasts are timed through the presenter's hook; Browser.Open
// reaches a URI handler registered in a private XDG data folder; the in-app
// browser and the sign-in window load pages from a loopback HTTP server.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_autoload.h"
#include "appearance_monitor.h"
#include "async_executor.h"
#include "bridge_registration.h"
#include "bridge_services.h"
#include "bridge_test_support.h"
#include "bridge_ui_host.h"
#include "browser_functions.h"
#include "deep_link_router.h"
#include "dialog_functions.h"
#include "embed_layer.h"
#include "laravel_bridge.h"
#include "malloc_text.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "runtime_context.h"
#include "system_functions.h"
#include "toast_manager.h"
#include "toolkit_functions.h"
#include "web_auth_manager.h"
#include "zip_extractor.h"
#include "files.h"
#include "main_loop.h"
#include "php_engine.h"
#include "pixels.h"

namespace fs = std::filesystem;
using namespace bridgetest;
using namespace std::chrono_literals;

namespace {

fs::path g_root, g_app, g_support, g_xdg;
// Created in SetUp and handed to the bridge through the two provider functions there; the tests
// compare the parents of new windows with it.
GtkWindow *g_window = nullptr;
GtkOverlay *g_overlay = nullptr;
SoupServer *g_server = nullptr;
std::string g_origin; // http://127.0.0.1:<port>
// Raised by servePhp and by nothing else, so a count of 0 shows that no page got through to the
// app's scheme handler.
int g_phpSchemeRequests = 0;
// Not reset between tests; a test saves the value first and compares the difference.
int g_deepLinks = 0;
int g_companionStarts = 0;

ferro::PersistentPHPRuntime &runtime() { return ferro::PersistentPHPRuntime::shared(); }

// Runs on the calling thread and so needs a PHP context there; SetUp opens one with
// worker_embed_init around its call.
std::string php(const std::string &code) { return ferro::test::evalPhp(code, "bridge_functions_gui_test"); }

using ferro::test::spinFor;
using ferro::test::spinUntil;

using ferro::test::readJsonFile;

fs::path taskFolder() { return g_support / "storage/framework/ferro_async"; }

// One GuiProbe job: 'calls' are [name, params] pairs; the job then collects
// up to 'events' named events for 'seconds' ('linger' s more after the last).
struct Job {
    std::string id;
};
// Counts on across the tests, so a new job gets its own file name and cannot pick up the result of
// an earlier one.
int g_jobs = 0;
using Calls = std::vector<std::pair<std::string, json>>;
// Returns as soon as the pool has accepted the job. The job's calls may need the GTK thread, so
// the caller goes on to spin the main loop, through finish or spinUntil.
Job startJob(const Calls &calls, int events, double seconds, double linger = 0)
{
    Job job{"gui-" + std::to_string(++g_jobs)};
    json callList = json::array();
    for (const auto &[name, params] : calls) {
        // Parameters are stored as JSON text, the form the bridge takes them in. Replies come back
        // as text as well, which is why tests compare strings or parse them first.
        callList.push_back(json::array({name, params.dump()}));
    }
    fs::create_directories(taskFolder());
    // The temporary stream closes the file at the end of this statement, so the job file is
    // complete before the dispatch below.
    std::ofstream(taskFolder() / (job.id + ".json"))
        << json{{"job", "App\\Async\\GuiProbe"},
                {"payload", {{"calls", callList}, {"events", events}, {"seconds", seconds}, {"linger", linger}}}}
               .dump();
    // The wrapper owns the returned C string. A null reply is replaced by "<null>" for the
    // comparison, as a std::string cannot be built from null.
    ferro::MallocText reply(FerrovaneCall("AsyncTask.Dispatch", json{{"id", job.id}}.dump().c_str()));
    EXPECT_EQ(std::string(reply ? reply.get() : "<null>"), R"({"success":true})");
    return job;
}

// The job's result ({replies, events}), spinning the main loop meanwhile.
json finish(const Job &job, bool spin = true, std::chrono::milliseconds limit = 40s)
{
    const fs::path result = taskFolder() / (job.id + ".result.json");
    auto done = [&] { return readJsonFile(result).has_value(); };
    // With 'spin' off the thread just sleeps and the main loop stands still, so a job that
    // finishes shows that its calls did not need the main thread.
    if (spin) {
        spinUntil(done, limit);
    } else {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
    }
    auto j = readJsonFile(result);
    EXPECT_TRUE(j) << "job " << job.id << " gave no result";
    // A job without a result has already failed the test above; the early return keeps the empty
    // optional from being read.
    if (!j) {
        return json::object();
    }
    EXPECT_EQ((*j)["status"], "ok") << j->dump();
    return (*j)["result"];
}

// Walks the tree depth first and lists a parent before its children, so matches come in the order
// of the widget tree. The root is not included, and the pointers are borrowed: they hold while the
// widgets live.
std::vector<GtkWidget *> descendants(GtkWidget *root, GType type)
{
    std::vector<GtkWidget *> out;
    for (GtkWidget *c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) {
            out.push_back(c);
        }
        // The walk goes on below a match too, so asking for labels also finds the ones inside
        // buttons.
        auto more = descendants(c, type);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::vector<std::string> buttonLabels(GtkWindow *window)
{
    std::vector<std::string> labels;
    for (GtkWidget *b : descendants(GTK_WIDGET(window), GTK_TYPE_BUTTON)) {
        labels.push_back(gtk_button_get_label(GTK_BUTTON(b)));
    }
    return labels;
}

GtkWidget *buttonNamed(GtkWindow *window, const std::string &label)
{
    // The first match in tree order wins; null means that no button has this label.
    for (GtkWidget *b : descendants(GTK_WIDGET(window), GTK_TYPE_BUTTON)) {
        if (label == gtk_button_get_label(GTK_BUTTON(b))) {
            return b;
        }
    }
    return nullptr;
}

// Presses Escape on the window the way GTK does: the action its Escape
// shortcut is bound to, run by that shortcut.
bool pressEscape(GtkWindow *window)
{
    // Returns a new reference to the list, released at the end. The function's result tells
    // whether an Escape shortcut was found and run, not whether the window closed.
    GListModel *controllers = gtk_widget_observe_controllers(GTK_WIDGET(window));
    bool pressed = false;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !pressed; ++i) {
        // The list hands out a new reference for the item, so it is released at the end of the
        // round, and the same holds for the shortcuts below.
        auto *controller = static_cast<GtkEventController *>(g_list_model_get_item(controllers, i));
        if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
            // A shortcut controller is itself a list model of its shortcuts.
            GListModel *shortcuts = G_LIST_MODEL(controller);
            for (guint k = 0; k < g_list_model_get_n_items(shortcuts) && !pressed; ++k) {
                auto *shortcut = static_cast<GtkShortcut *>(g_list_model_get_item(shortcuts, k));
                GtkShortcutTrigger *trigger = gtk_shortcut_get_trigger(shortcut);
                // Takes Escape without modifiers; a shortcut such as Shift+Escape is passed over.
                if (GTK_IS_KEYVAL_TRIGGER(trigger) &&
                    gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)) == GDK_KEY_Escape &&
                    gtk_keyval_trigger_get_modifiers(GTK_KEYVAL_TRIGGER(trigger)) == 0) {
                    gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut), GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                                 GTK_WIDGET(window), nullptr);
                    // Ends both loops, so a second Escape shortcut on the same window is not run
                    // as well.
                    pressed = true;
                }
                g_object_unref(shortcut);
            }
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return pressed;
}

// A window pointer that turns null when the window goes.
struct WindowWatch {
    // GLib writes null to the address of this member, so a watch must stay in place, neither
    // copied nor moved, and outlive its window.
    GtkWindow *window = nullptr;
    void set(GtkWindow *w)
    {
        window = w;
        g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer *>(&window));
    }
};

// ---- the loopback web server ----

void serve(SoupServer *, SoupServerMessage *msg, const char *path, GHashTable *, gpointer)
{
    std::string p = path;
    SoupMessageHeaders *headers = soup_server_message_get_response_headers(msg);
    // A 302 with an empty body; the target may have any scheme, which is how a sign-in page hands
    // over to an app.
    auto redirect = [&](const std::string &to) {
        soup_server_message_set_status(msg, 302, nullptr);
        soup_message_headers_replace(headers, "Location", to.c_str());
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, "", 0);
    };
    if (p == "/login") {
        // The one redirect whose scheme the sign-in session waits for; the two below must end
        // nowhere.
        redirect("ferro://callback?code=abc123");
    } else if (p == "/login-other") {
        redirect("lark://webview?host=evil.example&port=1");
    } else if (p == "/login-unknown") {
        redirect("myother://callback?code=zzz");
    } else {
        // Any other path, "/page" among them, gets this page. Its body is copied by libsoup, since
        // the local string is gone before the response is sent.
        const std::string body = "<!doctype html><html><body><h1>outside page</h1></body></html>";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
    }
}

// The app's own origin, as the app registers it on the default context.
void servePhp(WebKitURISchemeRequest *request, gpointer)
{
    g_phpSchemeRequests++;
    const std::string body = "app secret";
    // The stream gets its own copy of the text and frees it with g_free, because WebKit may read
    // it after this function has returned.
    GInputStream *stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()), static_cast<gssize>(body.size()),
                                                               g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), "text/plain");
    g_object_unref(stream);
}

// ---- a Settings portal of our own, on a private session bus ----

GTestDBus *g_bus = nullptr;
// A connection of its own, apart from the one the app opens, so the portal and the app meet over
// the bus as two separate clients.
GDBusConnection *g_portalConnection = nullptr;
guint32 g_portalScheme = 0; // 0 no preference, 1 dark, 2 light
// Set from the main loop once the bus has granted the name; startPortal waits for it.
bool g_portalOwned = false;

// GDBus checks calls against this description, so portalCall can rely on getting two strings from
// Read.
const char *kPortalXml = "<node><interface name='org.freedesktop.portal.Settings'>"
                         "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                         "<arg type='v' direction='out'/></method>"
                         "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
                         "</interface></node>";

void portalCall(GDBusConnection *, const char *, const char *, const char *, const char *method, GVariant *parameters,
                GDBusMethodInvocation *invocation, gpointer)
{
    const char *ns = nullptr, *key = nullptr;
    // The & in the format borrows both strings from 'parameters', so there is nothing to free
    // here.
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    if (std::string(method) == "Read" && std::string(ns) == "org.freedesktop.appearance" &&
        std::string(key) == "color-scheme") {
        // As the real portal answers Read: the value in a second variant.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(g_portalScheme))));
    } else {
        // An invocation must be answered in some way, or the caller would wait until its time-out.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "no such setting");
    }
}

void setPortalScheme(guint32 scheme)
{
    // Stored before the signal goes out, so a Read made in answer to the signal already gets the
    // new value.
    g_portalScheme = scheme;
    g_dbus_connection_emit_signal(
        g_portalConnection, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)), nullptr);
    // Puts the signal on the bus before returning. The app still takes it in through its main
    // loop, so tests spin after this call.
    g_dbus_connection_flush_sync(g_portalConnection, nullptr, nullptr);
}

bool startPortal()
{
    g_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Sets DBUS_SESSION_BUS_ADDRESS for the app's own connection, and clears
    // DISPLAY, which the toolkit still needs.
    const char *display = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv may no longer hold once the bus start has changed
    // the environment.
    const std::string keptDisplay = display ? display : "";
    g_test_dbus_up(g_bus);
    if (!keptDisplay.empty()) {
        setenv("DISPLAY", keptDisplay.c_str(), 1);
    }
    // A bus address needs both flags: one for the client side of the authentication, one for the
    // greeting that makes this a message bus client.
    g_portalConnection = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(g_bus),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!g_portalConnection) {
        return false;
    }
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
    static const GDBusInterfaceVTable vtable = {portalCall, nullptr, nullptr, {}};
    // The object is registered before the name is asked for, so a client that sees the name also
    // finds the object. The registration keeps its own reference to the interface, so the node can
    // be released right after.
    g_dbus_connection_register_object(g_portalConnection, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is granted later, in a callback that runs from the main loop; that is why the wait
    // below spins instead of sleeping.
    g_bus_own_name_on_connection(
        g_portalConnection, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection *, const char *, gpointer) { g_portalOwned = true; }, nullptr, nullptr, nullptr);
    return spinUntil([] { return g_portalOwned; }, 10s);
}

void writeFile(const fs::path &p, const std::string &text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    // Creates missing parent folders, then sets the permissions once the temporary stream has
    // closed the file. The default is read and write for the owner; the recorder script gets
    // execute as well.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::permissions(p, perms);
}

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_root = ferro::test::freshSandbox("ferro-bridge-gui");
        g_app = g_root / "Documents/app";
        g_support = g_root / "ApplicationSupport";
        g_xdg = g_root / "xdg";

        // A desktop of our own: a URI handler that records what it is
        // given, default for http(s) and also for file: and php:, so only
        // the bridge's own refusal keeps those away from it.
        writeFile(g_xdg / "bin/record-uri",
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (g_xdg / "opened.txt").string() + "'\n",
                  fs::perms::owner_all);
        // The desktop puts the URI in place of %u, and the script appends it as one line to
        // opened.txt, which opened() reads back.
        writeFile(
            g_xdg / "data/applications/ferro-test-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (g_xdg / "bin/record-uri").string() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/file;x-scheme-handler/php;\n"
                "NoDisplay=true\n");
        writeFile(
            g_xdg / "config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/http=ferro-test-handler.desktop\n"
            "x-scheme-handler/https=ferro-test-handler.desktop\nx-scheme-handler/file=ferro-test-handler.desktop\n"
            "x-scheme-handler/php=ferro-test-handler.desktop\n");
        // GLib caches these folders on first use, so they are set before GTK and the portal start.
        // Data and config both point into the sandbox, which hides the handlers installed on the
        // machine.
        setenv("XDG_DATA_HOME", (g_xdg / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (g_xdg / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_xdg / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (g_xdg / "config").c_str(), 1);
        // Desktop settings in memory and a portal of our own on a private
        // bus, so the test can switch the colour scheme.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas", 1); // the data folders above hold none
        // Up before the appearance monitor starts further down, so the app's session bus
        // connection goes to the private bus.
        ASSERT_TRUE(startPortal());
        setenv("FERROVANE_DOCUMENTS_DIR", (g_root / "Documents").c_str(), 1);
        setenv("FERROVANE_SUPPORT_DIR", g_support.c_str(), 1);

        std::string error;
        ASSERT_TRUE(ferro::extractZip(FERRO_EXAMPLE_BUNDLE "/app.zip", g_app.string(), &error)) << error;
        fs::create_directories(g_app / "app/Async");
        // Copied before the autoload dump, so that the dump takes the probe class in.
        fs::copy_file(FERRO_TEST_FIXTURES "/fixtures/GuiProbe.php", g_app / "app/Async/GuiProbe.php");
        ASSERT_TRUE(ferro::test::dumpAppAutoload(g_app, &error)) << error;
        for (const char *d : {"storage/framework/views", "storage/framework/cache", "storage/framework/sessions",
                              "storage/logs", "storage/app", "database"}) {
            fs::create_directories(g_support / d);
        }
        // Leaves an empty database file for the app to open.
        std::ofstream(g_support / "database/database.sqlite").close();
        auto &context = ferro::RuntimeContext::shared();
        // Set before the boot, which needs these paths. The lambdas read the globals at the time
        // of the call.
        context.appPath = [] { return g_app.string(); };
        context.supportDir = [] { return g_support.string(); };
        context.tempDir = [] { return g_root.string(); };
        context.caPath = [] { return std::optional<std::string>(FERRO_EXAMPLE_BUNDLE "/cacert.pem"); };
        context.appKey = [] {
            return std::optional<std::string>("base64:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
        };

        // Comes after the environment is prepared: GTK reads the display and the settings backend
        // from it.
        gtk_init();
        // The stand-in app window: an overlay over the content, as the app
        // window has.
        g_window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(g_window, 800, 600);
        g_overlay = GTK_OVERLAY(gtk_overlay_new());
        gtk_overlay_set_child(g_overlay, gtk_label_new("app content"));
        gtk_window_set_child(g_window, GTK_WIDGET(g_overlay));
        gtk_window_present(g_window);
        // Both pointers are borrowed by the bridge; the test window stays open until the process
        // ends.
        ferro::BridgeUIHost::setMainWindowProvider([] { return g_window; });
        ferro::BridgeUIHost::setOverlayProvider([] { return g_overlay; });
        // Presenting is asynchronous. The toast test compares sizes with the overlay, so the
        // window must be mapped and have a width first.
        ASSERT_TRUE(spinUntil([] {
            return gtk_widget_get_mapped(GTK_WIDGET(g_window)) && gtk_widget_get_width(GTK_WIDGET(g_overlay)) > 0;
        }));

        // The default context stands for the app's own one. With the scheme registered here, a
        // page that shared this context could reach servePhp, and the browser test would see it in
        // the counter.
        WebKitWebContext *appContext = webkit_web_context_get_default();
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(appContext),
                                                              "php");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(appContext),
                                                                    "php");
        webkit_web_context_register_uri_scheme(appContext, "php", servePhp, nullptr, nullptr);

        g_server = soup_server_new(nullptr, nullptr);
        // A null path makes this the handler for whatever path is asked for.
        soup_server_add_handler(g_server, nullptr, serve, nullptr, nullptr);
        GError *listenError = nullptr;
        // Port 0 lets the system choose a free port, so runs side by side do not collide; the
        // number chosen is read back below.
        ASSERT_TRUE(soup_server_listen_local(g_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &listenError))
            << (listenError ? listenError->message : "");
        GSList *uris = soup_server_get_uris(g_server);
        g_origin = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri *>(uris->data)));
        // The list and the URIs in it belong to the caller, so both are released.
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

        // The router as the platform screens use it: deep links become
        // "__deeplink" events for PHP.
        ferro::DeepLinkRouter::Hooks hooks;
        // The router is told that the element screens are showing, and the matching setter does
        // nothing, so this answer stays the same throughout the run.
        hooks.isElementUIActive = [] { return true; };
        hooks.setElementUIActive = [](bool) {};
        hooks.sendFerroEvent = [](const std::string &name, const std::string &payload) {
            // Counted before it is passed on, so the tests can tell how many links the router let
            // through apart from what PHP received.
            g_deepLinks++;
            ferro::sendFerroEvent(name, payload);
        };
        hooks.startCompanion = [](const std::string &, const std::string &) { g_companionStarts++; };
        hooks.stopCompanion = [] {};
        // The hooks must be in place before the router is told that PHP is ready.
        ferro::DeepLinkRouter::shared().setHooks(hooks);
        ferro::DeepLinkRouter::shared().markPhpReady();
        ferro::BridgeServices services;
        // Closes the path of a sign-in: the bridge hands the callback to the router, the router
        // calls the hook above, and that sends the event to PHP.
        services.handleDeepLink = [](const std::string &url) { ferro::DeepLinkRouter::shared().handle(url); };
        ferro::setBridgeServices(std::move(services));

        ferro::AppearanceMonitor::shared().start();
        ferro::installToolkitBridgeFunctions();
        // The functions are registered before the runtime and the pool boot, so PHP code finds
        // them from its first call on.
        ferro::registerBridgeFunctions();
        bool booted = false;
        // The call waits for the PHP thread, so capturing the local by reference is sound.
        runtime().executeOnPHPThreadSync([&] { booted = runtime().boot(); });
        ASSERT_TRUE(booted) << persistent_php_boot_error();
        auto &pool = ferro::AsyncTaskExecutor::shared();
        pool.start();
        auto end = std::chrono::steady_clock::now() + 60s;
        // The pool boots its own app in the background; a minute is the limit, not the usual wait.
        while (!pool.isRunning() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(pool.isRunning());
        // A PHP context belongs to one thread and this thread has none. The async launch policy
        // forces a new thread; a deferred task would run inside get() on this one.
        auto init = std::async(std::launch::async, [] {
            if (worker_embed_init() != 0) {
                return std::string("<no context>");
            }
            // The output is a copy in a std::string, so it outlives the context that is shut down
            // on the next line.
            std::string out = php("echo ferrovane_element_init() ? 'ok' : 'no';");
            worker_embed_shutdown();
            return out;
        });
        ASSERT_EQ(init.get(), "ok");
    }
    void TearDown() override
    {
        // The pool stops before the runtime, the folder goes once neither uses it, and the private
        // bus comes last.
        ferro::AsyncTaskExecutor::shared().stop();
        runtime().executeOnPHPThreadSync([] { runtime().shutdown(); });
        fs::remove_all(g_root);
        g_test_dbus_down(g_bus);
    }
};
// GoogleTest takes ownership; the variable makes the registration happen before the tests are run.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

TEST(Alert, ButtonsShowAndAClickReachesPhpWithIndexLabelAndId)
{
    std::vector<GtkWindow *> shown;
    // The hook captures a local by reference, so it is cleared at the end of the test; a later
    // alert would otherwise write to a dead vector.
    ferro::DialogFunctions::setAlertShownHookForTesting([&](GtkWindow *w) { shown.push_back(w); });
    // The third entry has no label and the fourth is a number, so both are dropped. "Delete", the
    // fifth entry, becomes button 2, and that is the index PHP must receive.
    const json buttons = json::array({"Yes",
                                      {{"label", "No"}, {"style", "cancel"}},
                                      {{"style", "x"}},
                                      5,
                                      {{"label", "Delete"}, {"style", "destructive"}}});
    // Waits up to 20 s for one event and then listens 1.5 s more, so a second event from the same
    // tap would show up in the result.
    Job job = startJob({{"Dialog.Alert",
                         {{"title", "Remove note?"},
                          {"message", "It cannot come back."},
                          {"id", "a1"},
                          {"event", "App\\Events\\Picked"},
                          {"buttons", buttons}}}},
                       1, 20, 1.5);
    // The call comes from a pool thread, but the window is built by the main loop, so it appears
    // while this spins.
    ASSERT_TRUE(spinUntil([&] { return !shown.empty(); })) << "no alert shown";
    GtkWindow *alert = shown[0];
    WindowWatch watch;
    watch.set(alert);
    EXPECT_EQ(gtk_window_get_transient_for(alert), g_window);
    EXPECT_TRUE(gtk_window_get_modal(alert));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(alert)));
    EXPECT_EQ(buttonLabels(alert), (std::vector<std::string>{"Yes", "No", "Delete"}));
    // The list also holds the labels inside the buttons, so the two texts are searched for, not
    // compared as a whole.
    std::vector<std::string> texts;
    for (GtkWidget *l : descendants(GTK_WIDGET(alert), GTK_TYPE_LABEL)) {
        texts.push_back(gtk_label_get_text(GTK_LABEL(l)));
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Remove note?"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "It cannot come back."), texts.end());
    EXPECT_TRUE(gtk_widget_has_css_class(buttonNamed(alert, "Delete"), "destructive-action"));

    gtk_widget_activate(buttonNamed(alert, "Delete"));
    json result = finish(job);
    // The bridge answers Dialog.Alert at once with an empty object; the choice comes later as an
    // event.
    EXPECT_EQ(result["replies"], json::array({"{}"}));
    EXPECT_EQ(result["events"],
              json::array({json::array({"App\\Events\\Picked", {{"index", 2}, {"label", "Delete"}, {"id", "a1"}}})}));
    EXPECT_FALSE(result["laravel"].get<std::string>().empty());
    EXPECT_EQ(watch.window, nullptr) << "the alert closes after the tap";
    ferro::DialogFunctions::setAlertShownHookForTesting(nullptr);
}

TEST(Alert, EscapeAndCloseAreTheCancelTapOrNothing)
{
    std::vector<GtkWindow *> shown;
    ferro::DialogFunctions::setAlertShownHookForTesting([&](GtkWindow *w) { shown.push_back(w); });
    // One job opens three alerts in a row, which works because the call does not wait for an
    // answer. It then collects three events, one for each alert.
    Job job = startJob(
        {{"Dialog.Alert", {{"buttons", json::array({"Keep", {{"label", "Never mind"}, {"style", "cancel"}}})}}},
         {"Dialog.Alert", {{"title", "No way out"}, {"buttons", json::array({"Only"})}}},
         {"Dialog.Alert", {{"buttons", json::array({{{"label", "Back"}, {"style", "cancel"}}, "Go"})}}}},
        3, 20, 1.5);
    // The alerts appear in the order of the calls, so the index in 'shown' tells which is which.
    ASSERT_TRUE(spinUntil([&] { return shown.size() == 3; }));
    WindowWatch withCancel, without, closed;
    withCancel.set(shown[0]);
    without.set(shown[1]);
    closed.set(shown[2]);

    // Escape on the alert with a cancel button: its tap.
    ASSERT_TRUE(pressEscape(withCancel.window));
    // Closing ends in the main loop; the weak pointer turns null when the window is really gone.
    spinUntil([&] { return withCancel.window == nullptr; }, 3s);
    EXPECT_EQ(withCancel.window, nullptr);

    // Without one, neither Escape nor the window's close request closes it.
    EXPECT_FALSE(gtk_window_get_deletable(without.window));
    // The Escape shortcut exists on this alert too, so the helper reports true; what counts is
    // that running it changes nothing.
    ASSERT_TRUE(pressEscape(without.window));
    gtk_window_close(without.window);
    // Gives a wrong close time to take effect before the window is checked.
    spinFor(500ms);
    ASSERT_NE(without.window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(without.window)));

    // The close button of an alert with a cancel button is its tap too.
    EXPECT_TRUE(gtk_window_get_deletable(closed.window));
    // "Back" is the cancel button here and stands first, so the close must report index 0, not a
    // fixed position.
    gtk_window_close(closed.window);
    spinUntil([&] { return closed.window == nullptr; }, 3s);

    // Answered last, so its event comes last in the list below.
    gtk_widget_activate(buttonNamed(without.window, "Only"));
    json result = finish(job);
    const char *event = "Ferro\\Mobile\\Events\\Alert\\ButtonPressed";
    // The events stand in the order of the answers, not of the calls: "Never mind" at index 1,
    // then "Back" and "Only" at index 0. The alerts had no id, so the payloads have none.
    EXPECT_EQ(result["events"], json::array({json::array({event, {{"index", 1}, {"label", "Never mind"}}}),
                                             json::array({event, {{"index", 0}, {"label", "Back"}}}),
                                             json::array({event, {{"index", 0}, {"label", "Only"}}})}))
        << "each alert answers once, the one without a cancel button only through its button";
    ferro::DialogFunctions::setAlertShownHookForTesting(nullptr);
}

TEST(Toast, QueuedToastsShowOneAtATimeInOrderAndFitTheWindow)
{
    struct Seen {
        bool shown;
        std::string message;
        // Seconds since the start of the test, from the steady clock.
        double at;
        // How many toast widgets the overlay held at the moment of the event.
        int onScreen;
    };
    std::vector<Seen> seen;
    auto start = std::chrono::steady_clock::now();
    auto toastsOnScreen = [] {
        int n = 0;
        // Toasts are direct children of the overlay, so one level is enough; the CSS class tells
        // them from the app content.
        for (GtkWidget *c = gtk_widget_get_first_child(GTK_WIDGET(g_overlay)); c; c = gtk_widget_get_next_sibling(c)) {
            n += gtk_widget_has_css_class(c, "ferro-toast") ? 1 : 0;
        }
        return n;
    };
    ferro::ToastManager::shared().setEventHookForTesting([&](bool shown, const std::string &message) {
        seen.push_back({shown, message, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                        toastsOnScreen()});
    });
    // 400 times 21 characters, 8400 in all, far more than the 800 by 600 window can show.
    std::string longText;
    for (int i = 0; i < 400; ++i) {
        longText += "very long toast text ";
    }
    // The calls return as soon as the toasts are queued, and the job waits for no events, so it
    // ends long before the toasts do. The fourth call has no text message and must not take a
    // place in the queue.
    Job job = startJob({{"Dialog.Toast", {{"message", "first"}, {"duration", "SHORT"}}},
                        {"Dialog.Toast", {{"message", "second"}, {"duration", 2}}},
                        {"Dialog.Toast", {{"message", longText}, {"duration", "short"}}},
                        {"Dialog.Toast", {{"message", 5}}}},
                       0, 0);
    json result = finish(job);
    EXPECT_EQ(result["replies"][0], R"({"success":true})");
    EXPECT_EQ(result["replies"][1], R"({"success":true})");
    EXPECT_EQ(json::parse(result["replies"][3].get<std::string>()),
              json({{"status", "error"},
                    {"code", "INVALID_PARAMETERS"},
                    {"message", "Invalid parameters: message is required"},
                    {"data", json::object()}}));

    // While the long one is on screen, its box lies inside the window.
    ASSERT_TRUE(spinUntil([&] { return seen.size() >= 5; }, 30s));
    // The fifth event is the long toast appearing, after a show and a hide for each of the first
    // two. 700 ms let its layout settle and are still well within its 2 s.
    spinFor(700ms);
    GtkWidget *box = nullptr;
    for (GtkWidget *c = gtk_widget_get_first_child(GTK_WIDGET(g_overlay)); c; c = gtk_widget_get_next_sibling(c)) {
        if (gtk_widget_has_css_class(c, "ferro-toast")) {
            box = c;
        }
    }
    ASSERT_NE(box, nullptr);
    // Measured in the overlay's coordinates, where y grows downwards: the top must not be
    // negative, and the bottom must not pass the overlay's height.
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(box, GTK_WIDGET(g_overlay), &bounds));
    EXPECT_GE(bounds.origin.y, 0.0f);
    EXPECT_LE(bounds.origin.y + bounds.size.height, static_cast<float>(gtk_widget_get_height(GTK_WIDGET(g_overlay))));
    // The toast must leave at least 20 pixels of the overlay's width free.
    EXPECT_LE(bounds.size.width, static_cast<float>(gtk_widget_get_width(GTK_WIDGET(g_overlay)) - 20));
    // A label without a line limit reports -1, so a positive number shows that a limit was set.
    EXPECT_GT(gtk_label_get_lines(GTK_LABEL(box)), 0) << "cut to the lines that fit";

    // The sixth event is the long toast going away; the refused fourth message adds none.
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 6; }, 10s));
    const std::vector<std::pair<bool, std::string>> order = {{true, "first"},   {false, "first"}, {true, "second"},
                                                             {false, "second"}, {true, longText}, {false, longText}};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(seen[i].shown, order[i].first) << i;
        EXPECT_EQ(seen[i].message, order[i].second) << i;
        // The count is checked on showing only: 1 means that the toast before it had already left
        // the overlay.
        if (seen[i].shown) {
            EXPECT_EQ(seen[i].onScreen, 1) << "one toast at a time";
        }
    }
    // On screen for the duration plus a second of fading: "SHORT" is 2 s, a
    // number is no duration text (4 s).
    const double first = seen[1].at - seen[0].at, second = seen[3].at - seen[2].at;
    // The bounds follow from 2 + 1 = 3 s here and 4 + 1 = 5 s below, with a tenth less for timer
    // rounding and 1.5 s more for a slow machine.
    EXPECT_GT(first, 2.9);
    EXPECT_LT(first, 4.5);
    EXPECT_GT(second, 4.9);
    EXPECT_LT(second, 6.5);
    EXPECT_LT(seen[2].at - seen[1].at, 0.5) << "the next starts once the last has gone";
    ferro::ToastManager::shared().setEventHookForTesting(nullptr);
}

TEST(SystemAndDevice, FactsHaveTheirKeysAndAppearanceFollowsTheDesktop)
{
    // With the memory backend this changes a value inside the process and leaves the user's
    // desktop alone.
    GSettings *desktop = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(desktop, "color-scheme", "prefer-light");
    static std::vector<std::string> changes; // the observer stays registered after the test
    ferro::AppearanceMonitor::shared().observe([&](const std::string &s) { changes.push_back(s); });
    // Lets the starting value arrive. It must not be reported as a change, since the first entry
    // in 'changes' is later expected to be "dark".
    spinFor(200ms);
    // The identifier is asked for twice, with an object and with a list as parameters, and both
    // answers are compared below.
    Job job = startJob({{"System.GetAppearance", json::object()},
                        {"Device.GetInfo", json::object()},
                        {"Device.GetBatteryInfo", {{"unexpected", true}}},
                        {"Device.GetId", json::object()},
                        {"Device.GetId", json::array({1})},
                        {"System.OpenAppSettings", json::object()}},
                       0, 0);
    json result = finish(job);
    json replies = result["replies"];
    // Stops here on a wrong count, as the lines below read the replies by index.
    ASSERT_EQ(replies.size(), 6u) << result.dump();
    EXPECT_EQ(json::parse(replies[0].get<std::string>()), json({{"appearance", "light"}}));

    // The device facts are JSON text inside a JSON reply, so they are parsed twice: first the
    // reply, then the text under "info".
    json info = json::parse(json::parse(replies[1].get<std::string>())["info"].get<std::string>());
    const std::map<std::string, json::value_t> kinds = {
        {"name", json::value_t::string},           {"model", json::value_t::string},
        {"platform", json::value_t::string},       {"operatingSystem", json::value_t::string},
        {"osVersion", json::value_t::string},      {"iOSVersion", json::value_t::number_integer},
        {"manufacturer", json::value_t::string},   {"language", json::value_t::string},
        {"isVirtual", json::value_t::boolean},     {"memUsed", json::value_t::number_integer},
        {"webViewVersion", json::value_t::string},
    };
    // An equal count together with the contains check in the loop means that the keys are exactly
    // these, with no extra one.
    ASSERT_EQ(info.size(), kinds.size()) << info.dump();
    for (auto &[key, kind] : kinds) {
        ASSERT_TRUE(info.contains(key)) << key;
        // Unsigned counts as an integer too.
        const json::value_t got = info[key].type() == json::value_t::number_unsigned ? json::value_t::number_integer
                                                                                     : info[key].type();
        EXPECT_EQ(got, kind) << key << " " << info[key].dump();
    }
    EXPECT_EQ(info["platform"], "ios");
    EXPECT_EQ(info["name"], g_get_host_name());
    // 1 << 20 is 1048576; a count in kilobytes or megabytes would normally stay below it, so this
    // also checks the unit.
    EXPECT_GT(info["memUsed"].get<std::int64_t>(), 1 << 20) << "the resident memory of this process";
    EXPECT_EQ(info["webViewVersion"], std::to_string(webkit_get_major_version()) + "." +
                                          std::to_string(webkit_get_minor_version()) + "." +
                                          std::to_string(webkit_get_micro_version()));

    json battery = json::parse(json::parse(replies[2].get<std::string>())["info"].get<std::string>());
    ASSERT_EQ(battery.size(), 2u) << battery.dump();
    EXPECT_TRUE(battery["batteryLevel"].is_number());
    EXPECT_TRUE(battery["isCharging"].is_boolean());
    const double level = battery["batteryLevel"].get<double>();
    // A level is a fraction from 0 to 1; -1 is the answer without one, so the test passes with and
    // without a battery.
    EXPECT_TRUE(level == -1.0 || (level >= 0.0 && level <= 1.0)) << level;

    json id = json::parse(replies[3].get<std::string>());
    EXPECT_EQ(id, json::parse(replies[4].get<std::string>()));
    EXPECT_EQ(id["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(json::parse(replies[5].get<std::string>()), json({{"success", true}}));

    // The desktop turns dark: the main thread takes it in, and PHP reads it
    // while the main thread does not run at all.
    g_settings_set_string(desktop, "color-scheme", "prefer-dark");
    // The change comes in through the main loop, so the test has to spin for it before asking from
    // PHP.
    ASSERT_TRUE(spinUntil([&] { return !changes.empty(); }, 5s));
    EXPECT_EQ(changes, std::vector<std::string>{"dark"});
    Job dark = startJob({{"System.GetAppearance", json::object()}}, 0, 0);
    // If System.GetAppearance waited for the main thread, this job could not finish; an answer
    // shows that it reads a value stored earlier.
    json darkResult = finish(dark, /*spin=*/false);
    EXPECT_EQ(darkResult["replies"], json::array({R"({"appearance":"dark"})"}));
    g_settings_set_string(desktop, "color-scheme", "default");
    // "default" counts as light, so leaving dark gives a second change.
    ASSERT_TRUE(spinUntil([&] { return changes.size() == 2; }, 5s));

    // The portal's answer comes first; with no preference there, the
    // desktop settings decide.
    g_settings_set_string(desktop, "color-scheme", "prefer-light");
    // The desktop says light and the portal says dark; the reported change to dark shows that the
    // portal wins.
    setPortalScheme(1);
    ASSERT_TRUE(spinUntil([&] { return changes.size() == 3; }, 5s));
    Job portalDark = startJob({{"System.GetAppearance", json::object()}}, 0, 0);
    EXPECT_EQ(finish(portalDark)["replies"], json::array({R"({"appearance":"dark"})"}));
    // 0 means no preference, so the light desktop setting applies again and the fourth change is
    // "light".
    setPortalScheme(0);
    ASSERT_TRUE(spinUntil([&] { return changes.size() == 4; }, 5s));
    // In order: the desktop turned dark, then back to its default, the portal turned dark, then
    // gave up its preference. Setting light in between added nothing, since the appearance was
    // light already.
    EXPECT_EQ(changes, (std::vector<std::string>{"dark", "light", "dark", "light"}));
    // Back to the default for the tests that follow, with a short spin so the monitor has taken it
    // in.
    g_settings_set_string(desktop, "color-scheme", "default");
    spinFor(200ms);
    g_object_unref(desktop);
}

std::vector<std::string> opened()
{
    // A missing file yields no lines, so this can be polled before the handler has run for the
    // first time.
    std::ifstream in(g_xdg / "opened.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(Browser, OpenGoesToTheDesktopHandlerButNeverWithFileOrPhp)
{
    // The recorder is registered for file: and php: as well, so their refusal must come from the
    // bridge. The "nohandler" address is refused for another reason: no program is registered for
    // it.
    Job job = startJob({{"Browser.Open", {{"url", "file:///etc/passwd"}}},
                        {"Browser.Open", {{"url", "php://127.0.0.1/secret"}}},
                        {"Browser.Open", {{"url", "https://example.org/page?x=1"}}},
                        {"Browser.Open", {{"url", "nohandler://somewhere"}}},
                        {"Browser.Open", json::object()},
                        {"Browser.Open", {{"url", ""}}}},
                       0, 0);
    json result = finish(job);
    json replies = result["replies"];
    ASSERT_EQ(replies.size(), 6u);
    EXPECT_EQ(replies[0], R"({"success":false})");
    EXPECT_EQ(replies[1], R"({"success":false})");
    EXPECT_EQ(replies[2], R"({"success":true})");
    EXPECT_EQ(replies[3], R"({"success":false})");
    // A missing url is told apart from one that is there but cannot be used; both answer with an
    // error object instead of a plain false.
    EXPECT_EQ(json::parse(replies[4].get<std::string>())["message"], "Invalid parameters: url is required");
    EXPECT_EQ(json::parse(replies[5].get<std::string>())["message"], "Invalid parameters: Invalid URL format");
    // The handler is a separate process, so its line can appear after the bridge has answered.
    ASSERT_TRUE(spinUntil([] { return !opened().empty(); }, 5s));
    // Time for a second, unwanted line to arrive before the whole file is compared.
    spinFor(500ms);
    EXPECT_EQ(opened(), std::vector<std::string>{"https://example.org/page?x=1"});
}

std::string callAsync(WebKitWebView *view, const char *body)
{
    // Lives on this stack frame and is filled by the callback, which runs while the loop below
    // spins.
    struct Result {
        bool done = false;
        std::string text;
    } r;
    // The body runs as an async function, so it may use await and return. The length -1 means a
    // null-terminated text, and the null world name selects the page's own script world, so the
    // code sees what the page would see.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject *source, GAsyncResult *res, gpointer data) {
            auto *out = static_cast<Result *>(data);
            GError *error = nullptr;
            JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res,
                                                                                    &error);
            if (value) {
                char *s = jsc_value_to_string(value);
                out->text = s;
                g_free(s);
                g_object_unref(value);
            } else {
                // A failed script gives a text in angle brackets, so a comparison with the
                // expected value fails and shows the reason.
                out->text = std::string("<error ") + (error ? error->message : "") + ">";
                g_clear_error(&error);
            }
            // Set last, because it ends the wait and the text is read right after.
            out->done = true;
        },
        &r);
    // The result is delivered through the main loop, so a plain sleep here would never see it.
    spinUntil([&] { return r.done; }, 10s);
    return r.text;
}

TEST(Browser, InAppWindowIsolatesOutsidePagesFromTheAppsOrigin)
{
    std::vector<std::pair<GtkWindow *, WebKitWebView *>> shown;
    ferro::BrowserFunctions::setInAppBrowserHookForTesting([&](GtkWindow *w, WebKitWebView *v) {
        shown.push_back({w, v});
    });
    const std::string page = g_origin + "/page";
    Job job = startJob({{"Browser.OpenInApp", {{"url", page}}},
                        {"Browser.OpenInApp", {{"url", "file:///etc/passwd"}}},
                        {"Browser.OpenInApp", {{"url", "php://127.0.0.1/"}}}},
                       0, 0);
    json result = finish(job);
    EXPECT_EQ(result["replies"], json::array({R"({"success":true})", R"({"success":false})", R"({"success":false})"}));
    // The two refused addresses must not open even an empty window, so one entry is right for
    // three calls.
    ASSERT_EQ(shown.size(), 1u) << "only the web page opens a window";
    auto [window, view] = shown[0];
    EXPECT_EQ(gtk_window_get_transient_for(window), g_window);
    // The address is checked besides the loading flag, since a view that has not begun to load is
    // not loading either.
    ASSERT_TRUE(spinUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) == page; }));
    // A separate context and a separate network session: the first keeps the app's scheme handler
    // away from the page, the second its cookies and other site data.
    EXPECT_NE(webkit_web_view_get_context(view), webkit_web_context_get_default());
    EXPECT_NE(webkit_web_view_get_network_session(view), webkit_network_session_get_default());
    EXPECT_EQ(callAsync(view, "return document.querySelector('h1').textContent;"), "outside page");

    // The page reaches for the app's origin: no fetch, no navigation.
    std::string fetched = callAsync(
        view, "try { const r = await fetch('php://127.0.0.1/secret'); return 'got ' + (await r.text()); }"
              " catch (e) { return 'blocked'; }");
    // A fetch that got through would give "got app secret", the text of servePhp.
    EXPECT_EQ(fetched, "blocked");
    // The script returns before the navigation is decided, so the address is checked after a
    // pause.
    callAsync(view, "location.href = 'php://127.0.0.1/secret'; return 1;");
    spinFor(800ms);
    EXPECT_EQ(webkit_web_view_get_uri(view), page);
    EXPECT_EQ(g_phpSchemeRequests, 0) << "the app's scheme handler was never asked";
    // The optional chaining also covers a page without window.webkit, so "undefined" means that
    // the page has no such message handler to call.
    EXPECT_EQ(callAsync(view, "return typeof window.webkit?.messageHandlers?.console;"), "undefined");
    gtk_window_destroy(window);
    ferro::BrowserFunctions::setInAppBrowserHookForTesting(nullptr);
}

TEST(WebAuth, CallbackOfTheSchemeReachesPhpOnceAndNothingElseDoes)
{
    std::vector<std::pair<GtkWindow *, WebKitWebView *>> shown;
    ferro::WebAuthManager::shared().setWindowHookForTesting([&](GtkWindow *w, WebKitWebView *v) {
        shown.push_back({w, v});
    });
    // The counter runs on across tests, so the difference to this value is what counts.
    const int before = g_deepLinks;
    // One event is expected; the 2.5 s after it would bring a second delivery of the same callback
    // into the result.
    Job job = startJob({{"Browser.OpenAuth", {{"url", g_origin + "/login"}}}}, 1, 20, 2.5);
    json result = finish(job);
    EXPECT_EQ(result["replies"], json::array({R"({"success":true})"}));
    // The scheme is gone from the uri, and "callback", the host of the address, has become the
    // first part of the path, with the query kept.
    EXPECT_EQ(result["events"], json::array({json::array({"__deeplink", {{"uri", "/callback?code=abc123"}}})}));
    EXPECT_EQ(g_deepLinks - before, 1);
    ASSERT_EQ(shown.size(), 1u);
    // The callback ends the session by itself; the window need not be closed first.
    EXPECT_FALSE(ferro::WebAuthManager::shared().hasActiveSession());

    // Redirects to other schemes (the companion's, an unknown one) end
    // nowhere; closing the window is a cancel that sends nothing.
    for (const char *path : {"/login-other", "/login-unknown"}) {
        SCOPED_TRACE(path);
        // The vector still holds pointers from the session before, and the test reads index 0
        // below.
        shown.clear();
        // Waits the full 3 s for an event that must not come.
        Job other = startJob({{"Browser.OpenAuth", {{"url", g_origin + path}}}}, 1, 3);
        json otherResult = finish(other);
        EXPECT_EQ(otherResult["events"], json::array());
        ASSERT_EQ(shown.size(), 1u);
        // The redirect has neither finished nor cancelled the session, so the window is still
        // there to be closed.
        EXPECT_TRUE(ferro::WebAuthManager::shared().hasActiveSession());
        // The capture starts just before the close, so the cancel line it finds belongs to this
        // close.
        std::string log = captureStdout([&] {
            gtk_window_close(shown[0].first);
            spinFor(300ms);
        });
        EXPECT_TRUE(contains(log, "User cancelled authentication session")) << log;
        EXPECT_FALSE(ferro::WebAuthManager::shared().hasActiveSession());
    }
    // Still the one link from the first sign-in, after three sessions.
    EXPECT_EQ(g_deepLinks - before, 1);
    EXPECT_EQ(g_companionStarts, 0);
    ferro::WebAuthManager::shared().setWindowHookForTesting(nullptr);
}

TEST(WebAuth, ASupersededSessionDeliversNothing)
{
    std::vector<std::pair<GtkWindow *, WebKitWebView *>> shown;
    auto &manager = ferro::WebAuthManager::shared();
    manager.setWindowHookForTesting([&](GtkWindow *w, WebKitWebView *v) { shown.push_back({w, v}); });
    // Called straight from this thread, without a PHP job; the window hook has run by the time the
    // call returns, as the next check shows.
    manager.startAuthSession(g_origin + "/page");
    ASSERT_EQ(shown.size(), 1u);
    WindowWatch first;
    first.set(shown[0].first);
    auto generation = [](WebKitWebView *v) {
        // The web view carries the number of its session. It has to be read while the view still
        // exists, before the session is replaced or closed.
        return *static_cast<std::uint64_t *>(g_object_get_data(G_OBJECT(v), "ferro-auth-generation"));
    };
    const std::uint64_t firstGeneration = generation(shown[0].second);
    // A second start replaces the first session at once and closes its window without waiting for
    // the main loop.
    manager.startAuthSession(g_origin + "/page");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(first.window, nullptr) << "the first window goes";
    const int before = g_deepLinks;
    // The first session's late completion: ignored, the second stays.
    manager.complete(firstGeneration, "ferro://callback?code=stale");
    // A wrong delivery would pass through the main loop, so the counter is checked after a spin.
    spinFor(300ms);
    EXPECT_EQ(g_deepLinks, before);
    EXPECT_TRUE(manager.hasActiveSession());
    // Read before the destroy on the next line takes the view away.
    const std::uint64_t secondGeneration = generation(shown[1].second);
    gtk_window_destroy(shown[1].first);
    EXPECT_FALSE(manager.hasActiveSession());
    // And once closed, not even its own window can deliver.
    manager.complete(secondGeneration, "ferro://callback?code=late");
    spinFor(300ms);
    EXPECT_EQ(g_deepLinks, before);
    manager.setWindowHookForTesting(nullptr);
}

// The X window of a shown GTK window, for xdotool.
std::string xidOf(GtkWindow *window)
{
    GdkSurface *surface = gtk_native_get_surface(GTK_NATIVE(window));
    // The surface exists once the window is realized. On another backend than X11 there is no such
    // number, and the empty string lets the caller stop with a clear message.
    return surface && GDK_IS_X11_SURFACE(surface) ? std::to_string(gdk_x11_surface_get_xid(surface)) : std::string();
}

// Escape, Ctrl+W and the Cancel button, as a user gives them (real key and
// pointer input through XTest), cancel the sign-in as closing its window
// does: the cancel line, no session, nothing sent to PHP.
TEST(WebAuth, EscapeCtrlWAndTheCancelButtonCancelTheSignIn)
{
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed (scripts/apt-packages.txt)";
    std::vector<std::pair<GtkWindow *, WebKitWebView *>> shown;
    auto &manager = ferro::WebAuthManager::shared();
    manager.setWindowHookForTesting([&](GtkWindow *w, WebKitWebView *v) { shown.push_back({w, v}); });
    const int before = g_deepLinks;
    // The two key entries are passed to xdotool as they stand; "button" only marks the round that
    // needs a computed pointer position.
    for (const char *input : {"key Escape", "key ctrl+w", "button"}) {
        SCOPED_TRACE(input);
        shown.clear();
        manager.startAuthSession(g_origin + "/page");
        ASSERT_EQ(shown.size(), 1u);
        WindowWatch sheet;
        sheet.set(shown[0].first);
        WebKitWebView *view = shown[0].second;
        // The window needs to be mapped before it has an X window to aim at, and the page must be
        // loaded so that focus stays with it.
        ASSERT_TRUE(spinUntil(
            [&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet.window)) && !webkit_web_view_is_loading(view); }));
        // The page has the keyboard focus, as after a click into it.
        gtk_widget_grab_focus(GTK_WIDGET(view));
        // Lets the focus change take effect before the input is sent.
        spinFor(200ms);
        const std::string xid = xidOf(sheet.window);
        ASSERT_FALSE(xid.empty()) << "needs the X11 backend";
        // Waits until the window has the focus before the next part of the same command; without a
        // window manager nothing else would give it the keyboard.
        std::string command = "xdotool windowfocus --sync " + xid + " ";
        if (std::string(input) == "button") {
            GtkWidget *cancel = buttonNamed(sheet.window, "Cancel");
            ASSERT_NE(cancel, nullptr);
            graphene_rect_t bounds;
            ASSERT_TRUE(gtk_widget_compute_bounds(cancel, GTK_WIDGET(sheet.window), &bounds));
            double dx = 0, dy = 0;
            // xdotool counts from the corner of the X window, while the bounds count from the
            // window widget; this is the offset between the two. With dx 14, x 10 and width 60 the
            // click goes to 14 + 10 + 30 = 54.
            gtk_native_get_surface_transform(GTK_NATIVE(sheet.window), &dx, &dy);
            command += "mousemove --window " + xid + " " +
                       std::to_string(int(dx + bounds.origin.x + bounds.size.width / 2)) + " " +
                       std::to_string(int(dy + bounds.origin.y + bounds.size.height / 2)) + " click 1";
        } else {
            command += input;
        }
        std::string log = captureStdout([&] {
            // This blocks the main loop until xdotool is done. The input waits in the queue
            // meanwhile and is handled by the spin that follows.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            spinUntil([&] { return sheet.window == nullptr; }, 5s);
        });
        EXPECT_EQ(sheet.window, nullptr) << "the sign-in window stays after " << input;
        EXPECT_TRUE(contains(log, "User cancelled authentication session")) << log;
        EXPECT_FALSE(manager.hasActiveSession());
        // After a failed round the window is closed by hand, so the next input starts without a
        // session and the watch does not go out of scope before its window.
        if (sheet.window) {
            gtk_window_destroy(sheet.window);
        }
    }
    // Covers the three rounds together: a late delivery from one of them would still raise the
    // counter before the comparison.
    spinFor(300ms);
    EXPECT_EQ(g_deepLinks, before);
    manager.setWindowHookForTesting(nullptr);
}

} // namespace
