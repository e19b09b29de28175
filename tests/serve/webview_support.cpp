/*
 * Boots the example app in a sandbox and drives a real web view against it, turning WebKit's
 * callbacks into calls that a test can wait for. Page loads, script calls and cookie reads share
 * one pattern: a callback fills a local record and sets a flag, while spin runs the main loop
 * until the flag is seen or the time is up. These calls therefore belong on the thread that runs
 * the main loop. installAndBoot fills the App record whose root folder shutdownRuntime deletes at
 * the end.
 */
#include "webview_support.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "example_app.h"
#include "files.h"
#include "main_loop.h"
#include "persistent_runtime.h"
#include "persistent_thread.h"
#include "webkit_scheme.h"

namespace fs = std::filesystem;

namespace serve_test {

// Each step needs the one before it, and the first failure ends the call. The error pointer is
// written without a check, so it must not be null.
bool installAndBoot(App &a, std::string *error)
{
    a.root = ferro::test::freshSandbox("ferro-serve-test");
    a.app = a.root / "Documents/app";
    a.support = a.root / "ApplicationSupport";
    const ferro::test::ExampleAppDirs dirs{a.app, a.support, a.root};
    if (!ferro::test::unpackExampleApp(dirs, error, {"storage/app"})) {
        return false;
    }
    // Has to be set before the boot, so that the runtime starts with it in its environment.
    setenv("FERROVANE_TEST_ROUTES", "1", 1);
    ferro::test::pointRuntimeContextAt(dirs);
    if (!ferro::test::bootPersistentRuntime()) {
        *error = std::string("boot failed: ") + persistent_php_boot_error();
        return false;
    }
    // The migration reports by its output text, so success is read from either phrase. "Nothing to
    // migrate" counts as well, as the database may already be up to date.
    const std::string migrated = ferro::test::migrateExampleApp();
    if (migrated.find("Migrated") == std::string::npos && migrated.find("Nothing to migrate") == std::string::npos) {
        *error = "migrate failed: " + migrated;
        return false;
    }
    return true;
}

void shutdownRuntime(const App &a)
{
    auto &runtime = ferro::PersistentPHPRuntime::shared();
    // The runtime is shut down on its own PHP thread, and the call waits for it, so the files are
    // deleted only after PHP has let go of them.
    runtime.executeOnPHPThreadSync([&] { runtime.shutdown(); });
    fs::remove_all(a.root);
}

// The order matters: the handler needs the session's cookie store, and the scheme is registered on
// the context before a view is made from it. The ephemeral session keeps cookies and cache in
// memory, so each harness starts without any.
WebViewHarness::WebViewHarness()
{
    session_ = webkit_network_session_new_ephemeral();
    context_ = webkit_web_context_new();
    store_ = ferro::webkitCookieStore(session_);
    handler_ = ferro::PHPSchemeHandler::create(store_);
    // The callback holds a plain pointer to this harness, so a handler obtained through handler()
    // must not serve redirects after the harness is gone.
    handler_->setRedirectHandler([this](const std::string &url) { redirects.push_back(url); });
    ferro::registerPhpScheme(context_, handler_);
    // Context and session can be set only while the view is being constructed, hence g_object_new
    // with properties.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "network-session", session_, nullptr));
    ferro::servePhpPages(view_);
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    // The window takes over the new view's floating reference, which is why the destructor never
    // releases the view itself.
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
    gtk_window_present(GTK_WINDOW(window_));
}

WebViewHarness::~WebViewHarness()
{
    gtk_window_destroy(GTK_WINDOW(window_));
    // The condition is never true, so this runs the loop for the full 100 ms and lets work left by
    // the closed view finish before its context and session are released.
    spin([] { return false; }, std::chrono::milliseconds(100));
    g_object_unref(context_);
    g_object_unref(session_);
}

bool WebViewHarness::spin(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    return ferro::test::spinUntil(done, limit);
}

LoadResult WebViewHarness::load(const std::string &uri) { return loadInView(view_, uri); }

LoadResult loadInView(WebKitWebView *view, const std::string &uri)
{
    struct State {
        bool finished = false;
        LoadResult result;
    } state;
    // WebKit reports FINISHED after a failed load too, following load-failed. By then the error
    // text is set, and its absence is what makes the load ok.
    gulong changed = g_signal_connect(view, "load-changed",
                                      G_CALLBACK(+[](WebKitWebView *loaded, WebKitLoadEvent event, gpointer data) {
                                          auto *s = static_cast<State *>(data);
                                          if (event == WEBKIT_LOAD_FINISHED && !s->finished) {
                                              s->finished = true;
                                              if (s->result.error.empty()) {
                                                  s->result.ok = true;
                                              }
                                              s->result.uri = webkit_web_view_get_uri(loaded);
                                          }
                                      }),
                                      &state);
    gulong failed = g_signal_connect(
        view, "load-failed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent, char *, GError *error, gpointer data) {
            auto *s = static_cast<State *>(data);
            s->result.error = error ? error->message : "load failed";
            return TRUE; // no error page: it would replace the next load
        }),
        &state);
    webkit_web_view_load_uri(view, uri.c_str());
    // On time-out the result comes back with ok false and an empty error, which tells it apart
    // from a failed load.
    WebViewHarness::spin([&] { return state.finished; });
    // Both handlers point at the local state, so they must be disconnected before it goes out of
    // scope.
    g_signal_handler_disconnect(view, changed);
    g_signal_handler_disconnect(view, failed);
    return state.result;
}

void startPageCall(WebKitWebView *view, const std::string &body, PageAnswer &answer)
{
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer data) {
            auto *a = static_cast<PageAnswer *>(data);
            GError *error = nullptr;
            JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                    &error);
            if (error) {
                a->error = error->message;
                g_error_free(error);
            } else {
                // Any return value is turned into text; a function that returns nothing gives
                // "undefined".
                char *text = jsc_value_to_string(value);
                a->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            a->done = true;
        },
        &answer);
}

// A script error comes back as an object with "jsError". Text that is not JSON, such as
// "undefined", gives a discarded value instead of an exception, because parse is called with
// exceptions off.
nlohmann::json WebViewHarness::call(const std::string &body)
{
    PageAnswer answer;
    startPageCall(view_, body, answer);
    spin([&] { return answer.done; });
    if (!answer.error.empty()) {
        return nlohmann::json{{"jsError", answer.error}};
    }
    return nlohmann::json::parse(answer.text, nullptr, false);
}

std::vector<ferro::StoredCookie> WebViewHarness::cookies()
{
    bool done = false;
    std::vector<ferro::StoredCookie> out;
    store_->getAll([&](std::vector<ferro::StoredCookie> c) {
        out = std::move(c);
        done = true;
    });
    spin([&] { return done; });
    return out;
}

std::string sha256Hex(const std::string &bytes)
{
    // The length is passed along, so bytes after a NUL count too.
    gchar *hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(bytes.data()),
                                             bytes.size());
    std::string out = hex;
    g_free(hex);
    return out;
}

} // namespace serve_test
