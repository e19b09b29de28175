/*
 * Runs one sign-in at a time in a window with a web view and hands the callback URL to the
 * deep-link handler. startAuthSession() retires the old session, reads the callback scheme and
 * stamps a new session number on window and view. Signals drive the rest: decide() passes a
 * navigation to the callback scheme to complete(), and the window's "destroy" leads to closed().
 * Both act only if the stamped number equals current_, and then set it to 0, so a session ends
 * once, by delivery or by cancellation.
 */
#include "web_auth_manager.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>

#include "app_paths.h"
#include "bridge_services.h"
#include "bridge_ui_host.h"
#include "browser_functions.h"
#include "browser_rules.h"
#include "console_log.h"
#include "device_facts.h"
#include "gobject_ref.h"
#include "main_queue.h"
#include "url_redaction.h"

namespace ferro {

namespace {

constexpr const char *kGenerationKey = "ferro-auth-generation";

std::uint64_t generationOf(gpointer object)
{
    auto *g = static_cast<std::uint64_t *>(g_object_get_data(G_OBJECT(object), kGenerationKey));
    // An object without a number gives 0, which complete() and closed() take as no session.
    return g ? *g : 0;
}

void tagGeneration(gpointer object, std::uint64_t generation)
{
    // The object owns this heap copy; GObject calls the lambda to free it when the object goes
    // away or the key is set anew.
    g_object_set_data_full(G_OBJECT(object), kGenerationKey, new std::uint64_t(generation),
                           [](gpointer p) { delete static_cast<std::uint64_t *>(p); });
}

// Every navigation of a sign-in page passes here, server redirects included:
// one to the callback scheme ends the session, anything else that is not a
// web page is stopped.
gboolean decide(WebKitWebView *view, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, gpointer)
{
    // Response decisions are of another class, which the cast below would not fit. FALSE leaves
    // them to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    auto parsed = BrowserRules::parseURL(url);
    WebAuthManager &manager = WebAuthManager::shared();
    // Tested before the web schemes, because the check below would stop a callback URL without
    // delivering it. With the scheme "ferro", a URL that begins with "ferro:" is not loaded but
    // goes to complete().
    if (parsed && !manager.callbackScheme().empty() && parsed->scheme == manager.callbackScheme()) {
        webkit_policy_decision_ignore(decision);
        manager.complete(generationOf(view), url);
        return TRUE;
    }
    if (!parsed || (!BrowserRules::isWebScheme(parsed->scheme) && url != "about:blank")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Escape, Ctrl+W and the Cancel button close the window as the window
// manager's close does, and so cancel the session (its "destroy" below).
// Taken before the page sees the keys: the sheet, not a page, owns them.
void addCancelKeys(GtkWidget *window)
{
    GtkEventController *keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_LOCAL);
    for (const char *trigger : {"Escape", "<Control>w"}) {
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(keys),
            gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger), gtk_named_action_new("window.close")));
    }
    gtk_widget_add_controller(window, keys);
}

GtkWidget *cancelBar()
{
    GtkWidget *bar = gtk_header_bar_new();
    GtkWidget *cancel = gtk_button_new_with_label("Cancel");
    // GtkWindow itself provides the "window.close" action, so the button needs no click handler
    // and takes the same way out as the keys.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(cancel), "window.close");
    gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), cancel);
    // Leaves Cancel as the only button in the bar.
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(bar), FALSE);
    return bar;
}

} // namespace

WebAuthManager &WebAuthManager::shared()
{
    static WebAuthManager *manager = new WebAuthManager;
    return *manager;
}

void WebAuthManager::setWindowHookForTesting(std::function<void(GtkWindow *, WebKitWebView *)> hook)
{
    hook_ = std::move(hook);
}

std::string WebAuthManager::getDeeplinkScheme()
{
    const std::string path = AppPaths::documentsDir() + "/app/.env";
    std::optional<std::string> content;
    // A missing file is passed on as no content at all, which callbackSchemeFromEnv can tell from
    // an empty file.
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        content = DeviceFacts::readText(path);
    }
    return BrowserRules::callbackSchemeFromEnv(content, [](const std::string &line) { consoleLog(line); });
}

void WebAuthManager::startAuthSession(const std::string &url)
{
    // The running session ends without delivering anything.
    current_ = 0;
    if (window_) {
        // current_ is 0 by now, so the "destroy" signal sent by gtk_window_destroy reaches
        // closed() and is ignored there, not logged as a cancellation by the user.
        GtkWindow *old = window_;
        window_ = nullptr;
        gtk_window_destroy(old);
    }
    GtkWindow *parent = BridgeUIHost::mainWindow();
    if (!parent) {
        consoleLog("No active window scene for auth session");
        return;
    }
    // Kept in the member because decide() compares navigations with it while the session runs.
    scheme_ = getDeeplinkScheme();
    auto parsed = BrowserRules::parseURL(url);
    if (!parsed || !BrowserRules::isWebScheme(parsed->scheme)) {
        consoleLog("Failed to start auth session");
        return;
    }
    // last_ only counts up, so a late signal from an old window cannot match a newer session. The
    // first session gets 1, which leaves 0 free to mean none.
    const std::uint64_t generation = ++last_;

    GtkWidget *window = gtk_window_new();
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    // When the app window goes, this one goes too, and its "destroy" handler ends the session.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 520, 700);
    gtk_window_set_title(GTK_WINDOW(window), "Sign in");
    gtk_window_set_titlebar(GTK_WINDOW(window), cancelBar());
    addCancelKeys(window);
    WebKitWebView *view = BrowserFunctions::makeOutsideWebView(true);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide), nullptr);
    // Stamped before the page loads, since the handlers learn their session from the object that
    // sends the signal.
    tagGeneration(view, generation);
    tagGeneration(window, generation);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    g_signal_connect(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget *self, gpointer) { WebAuthManager::shared().closed(generationOf(self)); }), nullptr);

    // Set before the load starts, so that the first navigation decision already finds its session
    // current.
    window_ = GTK_WINDOW(window);
    current_ = generation;
    webkit_web_view_load_uri(view, url.c_str());
    gtk_window_present(GTK_WINDOW(window));
    consoleLog("Auth session started");
    if (hook_) {
        hook_(GTK_WINDOW(window), view);
    }
}

void WebAuthManager::complete(std::uint64_t generation, const std::string &url)
{
    if (generation == 0 || generation != current_) {
        return; // a superseded or finished session
    }
    // Cleared first, so that the later destruction of the window does not count as a cancellation
    // in closed().
    current_ = 0;
    // The callback carries the sign-in code: the log shows it without.
    consoleLog("Auth session completed with callback: " + redactedURLForLog(url));
    if (GtkWindow *window = window_) {
        // Forgotten at once: a session started before the queued task runs must not destroy this
        // window again. The task's own reference keeps it valid until then.
        window_ = nullptr;
        // Not from inside WebKit's own signal.
        MainQueue::async([held = retainRef(window)] { gtk_window_destroy(held.get()); });
    }
    // Queued as well, so the handler does not run inside WebKit's signal. Without a handler the
    // URL is dropped.
    MainQueue::async([url] {
        const auto services = bridgeServices();
        if (services->handleDeepLink) {
            services->handleDeepLink(url);
        }
    });
}

void WebAuthManager::closed(std::uint64_t generation)
{
    if (generation == 0 || generation != current_) {
        return;
    }
    current_ = 0;
    // The window is already being destroyed here, so the pointer is only forgotten.
    window_ = nullptr;
    consoleLog("User cancelled authentication session");
}

} // namespace ferro
