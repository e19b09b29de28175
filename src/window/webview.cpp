/*
 * Supplies what the app's web views share and hooks a view up to its coordinator. dataStore() and
 * webContext() each build one object on the first call and hand back that same object afterwards;
 * a view takes them when it is constructed, so they come first. The three add functions then work
 * on an existing view: they put scripts into its user content manager and pass its console
 * messages, navigation decisions and load events to the coordinator. The signals carry bare
 * pointers into the coordinator, which therefore has to outlive them.
 */
#include "webview.h"

#include <filesystem>

#include "app_paths.h"
#include "console_logger.h"
#include "page_scripts.h"
#include "webview_coordinator.h"

using json = nlohmann::json;

namespace ferro {

namespace {

void addScript(WebKitUserContentManager *manager, const std::string &source, WebKitUserContentInjectedFrames frames,
               WebKitUserScriptInjectionTime time)
{
    WebKitUserScript *script = webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

} // namespace

WebKitNetworkSession *WebView::dataStore()
{
    // The lambda runs on the first call only; the session is never released here, so the pointer
    // stays valid until the app ends.
    static WebKitNetworkSession *session = [] {
        namespace fs = std::filesystem;
        const fs::path root = fs::path(AppPaths::supportDir()) / "webkit";
        // With an error code, create_directories reports a failure there instead of throwing; a
        // folder that already exists is no failure.
        std::error_code ec;
        fs::create_directories(root / "data", ec);
        fs::create_directories(root / "cache", ec);
        WebKitNetworkSession *s = webkit_network_session_new((root / "data").c_str(), (root / "cache").c_str());
        // WebKit keeps cookies in memory only unless it is given a file, so without this call they
        // would be lost when the app ends.
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(s),
                                                     (root / "data" / "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return s;
    }();
    return session;
}

WebKitWebContext *WebView::webContext()
{
    static WebKitWebContext *context = webkit_web_context_new();
    return context;
}

void WebView::addDebugSupport(WebKitWebView *view, Coordinator &coordinator)
{
    WebKitUserContentManager *manager = webkit_web_view_get_user_content_manager(view);
    addScript(manager, page_scripts::consoleCapture(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    webkit_user_content_manager_register_script_message_handler(manager, "console", nullptr);
    // The signal's detail must be the name registered above, or no message arrives.
    g_signal_connect(manager, "script-message-received::console",
                     G_CALLBACK(+[](WebKitUserContentManager *, JSCValue *value, gpointer data) {
                         char *text = jsc_value_to_json(value, 0);
                         // A text that is no JSON gives a discarded value rather than an
                         // exception, which must not pass through GLib's C frames.
                         json body = text ? json::parse(text, nullptr, false) : json();
                         g_free(text);
                         static_cast<const ConsoleLogger *>(data)->didReceive(body);
                     }),
                     &coordinator.logger);
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
}

void WebView::addFerroHelper(WebKitWebView *view)
{
    WebKitUserContentManager *manager = webkit_web_view_get_user_content_manager(view);
    // The stylesheet goes in before the page's content is parsed; the helper waits until the
    // document has been parsed.
    addScript(manager, page_scripts::safeAreaStyleInjection(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    addScript(manager, page_scripts::ferroHelper(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
}

void WebView::addSwipeGestureSupport(WebKitWebView *view, Coordinator &coordinator)
{
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                                    gpointer data) -> gboolean {
                         return static_cast<Coordinator *>(data)->decidePolicyFor(decision, type);
                     }),
                     &coordinator);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent event, gpointer data) {
                         auto *self = static_cast<Coordinator *>(data);
                         // A server redirect during a load (WEBKIT_LOAD_REDIRECTED) falls to the
                         // default case and tells the coordinator nothing.
                         switch (event) {
                         case WEBKIT_LOAD_STARTED:
                             self->didStart();
                             break;
                         case WEBKIT_LOAD_COMMITTED:
                             self->didCommit();
                             break;
                         case WEBKIT_LOAD_FINISHED:
                             self->didFinish();
                             break;
                         default:
                             break;
                         }
                     }),
                     &coordinator);
    g_signal_connect(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent, char *uri, GError *error, gpointer data) -> gboolean {
            // WebKit still sends WEBKIT_LOAD_FINISHED after this signal, so didFinish() follows
            // didFail() for the same load.
            static_cast<Coordinator *>(data)->didFail(uri ? uri : "", error);
            // No built-in error page: as before, the view keeps
            // what it showed, and the failure is not a shown page.
            return TRUE;
        }),
        &coordinator);
}

} // namespace ferro
