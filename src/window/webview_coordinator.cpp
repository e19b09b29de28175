/*
 * Links the web view's signals to the app: it settles navigations, follows page loads and carries
 * events and notifications into the page as JavaScript. A load's stages go through the tracker
 * loads_, whose answer at the finish decides on the fade and on marking the app initialised. A
 * redirect leaves as a notification and comes back through an observer to redirectToURL(), so
 * observeNotifications() has to run before the first navigation that may be redirected. Work
 * queued for later holds a weak pointer to alive_ and does nothing once the coordinator is gone.
 */
#include "webview_coordinator.h"

#include "app_state.h"
#include "appearance_monitor.h"
#include "companion_session.h"
#include "console_log.h"
#include "laravel_bridge.h"
#include "main_queue.h"
#include "open_outside.h"
#include "page_scripts.h"
#include "ui_bridge.h"
#include "widget_fade.h"

using json = nlohmann::json;

namespace ferro {

namespace {

// The desktop's handler starts on its own time: the decision is given at once.
void launchDefault(const std::string &url)
{
    // The outcome arrives in the callback, possibly after this function has returned; url is
    // copied into it for that reason.
    openOutsideApp(url, [url](bool opened, const std::string &why) {
        if (!opened) {
            consoleLog("⚠️ Could not open " + url + " outside the app: " + why);
        }
    });
}

// Runs 'work' at once on the main thread, else queued to it: a redirect
// posted by the navigation policy must start before the decision is given.
void onMainThread(std::function<void()> work)
{
    if (MainQueue::isMainThread()) {
        work();
    } else {
        MainQueue::async(std::move(work));
    }
}

} // namespace

// The defaults ask the session at each call, not once here, so a session that starts later is
// seen.
WebView::Coordinator::Coordinator()
    : openExternal(launchDefault), companionActive([] { return LarkWebViewSession::shared().isActive(); }),
      companionHost([] { return LarkWebViewSession::shared().host(); })
{
}

WebView::Coordinator::~Coordinator()
{
    *alive_ = false;
    if (webView_) {
        g_object_unref(webView_);
    }
}

void WebView::Coordinator::setWebView(WebKitWebView *view)
{
    if (view == webView_) {
        return;
    }
    if (view) {
        // The new view is referenced before the old one is released. A fresh GTK widget has a
        // floating reference; sinking it makes the coordinator an owner, so removal from a
        // container does not destroy the view.
        g_object_ref_sink(view);
    }
    if (webView_) {
        g_object_unref(webView_);
    }
    webView_ = view;
}

bool WebView::Coordinator::decidePolicyFor(WebKitPolicyDecision *decision, WebKitPolicyDecisionType type)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE; // responses: WebKit's own handling
    }
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest *request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char *uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::optional<std::string> url;
    if (uri) {
        url = uri;
    }
    // An action without a URL reaches the policy as an empty optional. An unset companion callback
    // counts as no active session with an empty host.
    NavigationDecision next = decideNavigationPolicy(url, companionActive && companionActive(),
                                                     companionHost ? companionHost() : std::string());
    switch (next.kind) {
    case NavigationDecision::Kind::Allow:
        webkit_policy_decision_use(decision);
        return TRUE;
    case NavigationDecision::Kind::Redirect:
        // Handled at once (this is the main thread): the rewritten page
        // starts loading before the action is cancelled.
        NotificationCenter::defaultCenter().post(kRedirectToURLNotification, {{"url", next.url}});
        break;
    case NavigationDecision::Kind::OpenExternal:
        if (openExternal) {
            openExternal(next.url);
        }
        break;
    case NavigationDecision::Kind::Cancel:
        break;
    }
    // Reached by Redirect, OpenExternal and Cancel alike: ignoring cancels the navigation in this
    // view, and TRUE tells WebKit that nothing is left to decide.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WebView::Coordinator::didStart() { loads_.loadStarted(); }

void WebView::Coordinator::didCommit()
{
    // A committed web page hands the screen back to the web layer.
    FerroUIBridge::shared().setIsActive(false);
    // Values set by script belong to one document, so each new page needs them again.
    injectSafeAreaInsets();
}

void WebView::Coordinator::didFinish()
{
    // Only the first page is checked, and only with a listener set. A load that failed has already
    // been through didFail(), and WebKit still sends the finish after it; the check on the current
    // load avoids a second report.
    if (firstPageFailed && webView_ && !loads_.hasCompletedInitialLoad() && !loads_.currentLoadFailed()) {
        WebKitWebResource *page = webkit_web_view_get_main_resource(webView_);
        WebKitURIResponse *response = page ? webkit_web_resource_get_response(page) : nullptr;
        const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
        // A 503 is reported as "HTTP 503 for" and the page's URL; a 404 is below 500 and counts as
        // a page to show. A missing response leaves 0, which passes too.
        if (status >= 500) {
            // PHP's own answer is not shown: the app's error page will be.
            loads_.loadFailed();
            const char *uri = webkit_web_view_get_uri(webView_);
            firstPageFailed("HTTP " + std::to_string(status) + " for " + (uri ? uri : "the first page"));
        }
    }
    PageLoadTracker::Finish finish = loads_.loadFinished();
    if (finish.markInitialized) {
        MainQueue::async([] { AppState::shared().markInitialized(); });
    }
    if (finish.fadeIn) {
        std::weak_ptr<bool> alive = alive_;
        // lock() fails once alive_ has gone with the coordinator, so 'this' is not touched after
        // its end.
        MainQueue::async([this, alive] {
            if (alive.lock()) {
                fadeIn();
            }
        });
    }
    injectSafeAreaInsets();
}

void WebView::Coordinator::didFail(const std::string &uri, const GError *error)
{
    loads_.loadFailed();
    // Three outcomes: a cancelled load, such as one stopped by redirectToURL(), is neither logged
    // nor reported; one interrupted by a policy change is logged only; the rest are logged and,
    // until the initial load has completed, reported to firstPageFailed.
    const bool cancelled = error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!cancelled) {
        consoleLog("❌ WebView load failed: " + uri + ": " + (error ? error->message : "unknown error"));
    }
    // A load replaced by another (a redirect, a policy decision) is no
    // failure of the page.
    const bool replaced = error && g_error_matches(error, WEBKIT_POLICY_ERROR,
                                                   WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (firstPageFailed && !cancelled && !replaced && !loads_.hasCompletedInitialLoad()) {
        firstPageFailed(uri + ": " + (error ? error->message : "unknown error"));
    }
}

void WebView::Coordinator::fadeIn()
{
    if (webView_) {
        fadeWidget(GTK_WIDGET(webView_), 1.0, 200);
    }
}

void WebView::Coordinator::injectSafeAreaInsets()
{
    // A desktop window has no safe area: every inset is 0.
    AppearanceMonitor &appearance = AppearanceMonitor::shared();
    appearance.start();
    evaluate(page_scripts::insetsInjection({}, appearance.appearance()));
}

void WebView::Coordinator::evaluate(const std::string &script)
{
    if (!webView_) {
        return;
    }
    webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebView::Coordinator::notifyLaravel(const std::string &eventName, const json &payload)
{
    std::optional<std::string> payloadJson = page_scripts::payloadText(payload);
    if (!payloadJson) {
        return; // delivered nowhere
    }
    const std::string nameLiteral = page_scripts::eventNameLiteral(eventName);
    if (webView_) {
        const std::string script = page_scripts::eventDelivery(nameLiteral, *payloadJson);
        // The script finishes after this method has returned, so the name goes on the heap; the
        // callback's unique_ptr frees it on success and on error.
        auto *label = new std::string(nameLiteral);
        webkit_web_view_evaluate_javascript(
            webView_, script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject *source, GAsyncResult *result, gpointer data) {
                std::unique_ptr<std::string> name(static_cast<std::string *>(data));
                GError *error = nullptr;
                JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value) {
                    g_object_unref(value);
                }
                if (error) {
                    consoleLog("JavaScript injection error injecting event '" + *name + "': " + error->message);
                    g_error_free(error);
                } else {
                    consoleLog("JavaScript event '" + *name + "' dispatched.");
                }
            },
            label);
    }
    // Sent without waiting for the page's script, and also when there is no view.
    sendFerroEvent(eventName, *payloadJson);
}

void WebView::Coordinator::redirectToURL(const Notification &notification)
{
    auto entry = notification.userInfo.find("url");
    if (entry == notification.userInfo.end() || !isLoadableURL(entry->second) || !webView_) {
        return;
    }
    // The load under way is stopped first and ends as a cancelled one in didFail(), so that only
    // the new page is loading.
    if (webkit_web_view_is_loading(webView_)) {
        webkit_web_view_stop_loading(webView_);
    }
    webkit_web_view_load_uri(webView_, entry->second.c_str());
}

void WebView::Coordinator::navigateWithInertia(const Notification &notification)
{
    auto entry = notification.userInfo.find("path");
    if (entry == notification.userInfo.end()) {
        return;
    }
    evaluate(page_scripts::inertiaNavigation(entry->second));
}

void WebView::Coordinator::keyboardWillShow() { evaluate(page_scripts::kKeyboardShown); }

void WebView::Coordinator::keyboardWillHide() { evaluate(page_scripts::kKeyboardHidden); }

void WebView::Coordinator::observeNotifications()
{
    if (observing_) {
        return;
    }
    // The flag stops a second pair of observers, which would load each redirect twice.
    observing_ = true;
    // Notifications arrive on the poster's thread; the handlers use the
    // view, so they run on the main thread. The coordinator lives as long
    // as the app (the shared web view owns it).
    std::weak_ptr<bool> alive = alive_;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(kRedirectToURLNotification, [this, alive](const Notification &n) {
        // The notification is copied, since a queued call can run after the poster's own is gone.
        onMainThread([this, alive, n] {
            if (alive.lock()) {
                redirectToURL(n);
            }
        });
    });
    center.addObserver(kNavigateWithInertiaNotification, [this, alive](const Notification &n) {
        onMainThread([this, alive, n] {
            if (alive.lock()) {
                navigateWithInertia(n);
            }
        });
    });
    // A desktop has no on-screen keyboard, so nothing posts keyboard
    // notifications; keyboardWillShow/Hide stay callable.
}

} // namespace ferro
