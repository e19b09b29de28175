/*
 * Opens URLs for PHP by moving the work to the main thread; Open and OpenInApp then block the
 * calling thread until an outcome arrives or two seconds pass. Each call checks the URL first and
 * queues a closure with its own copies, and a failed check, the desktop's callback or the new
 * window's map signal settles the shared outcome. Running execute on the main thread would stall
 * the loop that has to do the queued work. Web views for outside pages come from one factory,
 * which picks the browser or sign-in context and session, created on first use.
 */
#include "browser_functions.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app_paths.h"
#include "bridge_ui_host.h"
#include "browser_rules.h"
#include "console_log.h"
#include "main_queue.h"
#include "open_outside.h"
#include "web_auth_manager.h"

using json = nlohmann::json;

namespace ferro::BrowserFunctions {

namespace {

// One call's outcome, shared by the waiting PHP thread and the main-thread
// work: whichever lets go last frees it.
struct Outcome {
    std::mutex mutex;
    std::condition_variable signalled;
    bool done = false;
    bool success = false;

    void finish(bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first result stands. The map signal fires again whenever a hidden window is shown
        // again, and those later calls change nothing.
        if (!done) {
            done = true;
            success = ok;
            signalled.notify_all();
        }
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wake-ups and a finish that ran before the wait began,
        // which then returns at once. On a timeout success is still false, so a slow open is
        // reported as a failure even if it completes later.
        signalled.wait_for(lock, std::chrono::seconds(2), [this] { return done; });
        return success;
    }
};

std::function<void(GtkWindow *, WebKitWebView *)> &inAppHook()
{
    static auto *hook = new std::function<void(GtkWindow *, WebKitWebView *)>;
    return *hook;
}

WebKitNetworkSession *sessionFor(bool forSignIn)
{
    // Persistent, each in a folder of its own; one object per folder.
    static WebKitNetworkSession *browser = nullptr;
    static WebKitNetworkSession *signIn = nullptr;
    // A reference to the chosen static pointer, so the assignment below fills that slot for later
    // calls. Nothing locks it, which is why this stays on the main thread.
    WebKitNetworkSession *&slot = forSignIn ? signIn : browser;
    if (!slot) {
        const std::string base = AppPaths::supportDir() + (forSignIn ? "/WebAuth" : "/InAppBrowser");
        slot = webkit_network_session_new((base + "/data").c_str(), (base + "/cache").c_str());
    }
    return slot;
}

WebKitWebContext *contextFor(bool forSignIn)
{
    static WebKitWebContext *browser = nullptr;
    static WebKitWebContext *signIn = nullptr;
    WebKitWebContext *&slot = forSignIn ? signIn : browser;
    if (!slot) {
        slot = webkit_web_context_new();
    }
    return slot;
}

gboolean webOnly(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto parsed = BrowserRules::parseURL(uri ? uri : "");
    // The order matters: a null uri is parsed as the empty text, which gives no result, so the
    // std::string is never built from null. "about:blank" passes only as that exact text;
    // "about:config" is ignored.
    if (!parsed || (!BrowserRules::isWebScheme(parsed->scheme) && std::string(uri) != "about:blank")) {
        webkit_policy_decision_ignore(decision);
        // TRUE tells WebKit the decision has been made; the FALSE returns leave it to WebKit's
        // default handling.
        return TRUE;
    }
    return FALSE;
}

void presentInApp(const std::string &url, const std::shared_ptr<Outcome> &outcome)
{
    GtkWindow *parent = BridgeUIHost::mainWindow();
    if (!parent) {
        outcome->finish(false);
        return;
    }
    GtkWidget *window = gtk_window_new();
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 760);
    gtk_window_set_title(GTK_WINDOW(window), url.c_str());
    WebKitWebView *view = makeOutsideWebView(false);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    // A C signal can carry only a raw pointer, so this heap copy keeps the outcome alive until the
    // closure is destroyed and its notifier deletes it. Connecting before the window is presented
    // ensures the first map is seen. Success therefore means that the window appeared, not that
    // the page loaded.
    auto *held = new std::shared_ptr<Outcome>(outcome);
    g_signal_connect_data(
        window, "map",
        G_CALLBACK(+[](GtkWidget *, gpointer data) { (*static_cast<std::shared_ptr<Outcome> *>(data))->finish(true); }),
        held, [](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<Outcome> *>(data); },
        static_cast<GConnectFlags>(0));
    webkit_web_view_load_uri(view, url.c_str());
    gtk_window_present(GTK_WINDOW(window));
    if (inAppHook()) {
        inAppHook()(GTK_WINDOW(window), view);
    }
}

void openOnDesktop(const std::string &url, const std::string &scheme, const std::shared_ptr<Outcome> &outcome)
{
    GAppInfo *handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!handler) {
        outcome->finish(false); // nothing here opens this scheme
        return;
    }
    // The handler was looked up only to learn whether one exists; the lookup returns a reference
    // we own.
    g_object_unref(handler);
    openOutsideApp(url, [outcome](bool opened, const std::string &) { outcome->finish(opened); });
}

} // namespace

WebKitWebView *makeOutsideWebView(bool forSignIn)
{
    // Context and session are construct-only properties, so they must be given here and cannot be
    // changed on an existing view.
    auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contextFor(forSignIn),
                                              "network-session", sessionFor(forSignIn), nullptr));
    // The sign-in window applies its own rule, which also catches the
    // callback.
    if (!forSignIn) {
        g_signal_connect(view, "decide-policy", G_CALLBACK(webOnly), nullptr);
    }
    return view;
}

void setInAppBrowserHookForTesting(std::function<void(GtkWindow *, WebKitWebView *)> hook)
{
    inAppHook() = std::move(hook);
}

json Open::execute(const json &parameters)
{
    const std::string url = readURL(parameters);
    consoleLog("Browser.Open called for URL: " + url);
    // Dereferencing is sound because readURL has already thrown for text that does not parse. A
    // relative reference such as "/login" arrives with an empty scheme and fails below without
    // reaching the main thread.
    const std::string scheme = BrowserRules::parseURL(url)->scheme;
    auto outcome = std::make_shared<Outcome>();
    if (scheme.empty() || BrowserRules::isRefusedForDesktop(scheme)) {
        outcome->finish(false);
    } else {
        // Captured by value: after a timeout execute returns while this closure may still be
        // waiting in the queue.
        MainQueue::async([url, scheme, outcome] { openOnDesktop(url, scheme, outcome); });
    }
    const bool success = outcome->wait();
    consoleLog(success ? "Successfully opened URL in system browser" : "Failed to open URL in system browser");
    return {{"success", success}};
}

json OpenInApp::execute(const json &parameters)
{
    const std::string url = readURL(parameters);
    consoleLog("Browser.OpenInApp called for URL: " + url);
    auto outcome = std::make_shared<Outcome>();
    if (!BrowserRules::isWebScheme(BrowserRules::parseURL(url)->scheme)) {
        outcome->finish(false);
    } else {
        MainQueue::async([url, outcome] { presentInApp(url, outcome); });
    }
    const bool success = outcome->wait();
    consoleLog(success ? "Successfully opened URL in in-app browser" : "Failed to open URL in in-app browser");
    return {{"success", success}};
}

json OpenAuth::execute(const json &parameters)
{
    const std::string url = readURL(parameters);
    consoleLog("Browser.OpenAuth called for URL: " + url);
    // No outcome is awaited, so the reply says only that the sign-in was queued.
    MainQueue::async([url] { WebAuthManager::shared().startAuthSession(url); });
    return {{"success", true}};
}

} // namespace ferro::BrowserFunctions
