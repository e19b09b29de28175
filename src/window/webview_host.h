// The app's one web view: a WebKitGTK view on a persistent network session
// (cookies and storage survive launches), the "php" scheme served by the
// PHP scheme handler, the page scripts (console capture, safe-area
// stylesheet, the Ferro helper), the inspector on, and the coordinator that
// decides its navigations, fades it in after the first shown page and
// delivers the app's events to the page. The view is created the first time
// the web layer is shown and then lives for the rest of the app; the layer
// only takes it in and out of the window. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notification_center.h"
#include "navigation_policy.h"

namespace ferro {

class WebView {
public:
    class Coordinator;

    // The one persistent network session of every web view of the app; its
    // data and cache live under Application Support ("webkit/").
    static WebKitNetworkSession *dataStore();
    // The web context whose views load php:// through the scheme handler.
    static WebKitWebContext *webContext();

    // Console capture in every frame with its "console" handler, and the
    // inspector enabled.
    static void addDebugSupport(WebKitWebView *view, Coordinator &coordinator);
    // The safe-area stylesheet (document start) and the Ferro helper
    // (document end), main frame only. Other web views of the app use it too.
    static void addFerroHelper(WebKitWebView *view);
    // Makes the coordinator the view's navigation delegate (policy and load
    // signals); no back or forward swipes.
    static void addSwipeGestureSupport(WebKitWebView *view, Coordinator &coordinator);
};

// Prints the page's console messages: "JS <type>: <message>".
class ConsoleLogger {
public:
    void didReceive(const nlohmann::json &body) const;
};

class WebView::Coordinator {
public:
    Coordinator();
    ~Coordinator();
    Coordinator(const Coordinator &) = delete;
    Coordinator &operator=(const Coordinator &) = delete;

    ConsoleLogger logger;

    // Holds the view strongly, so it survives while no layer shows it.
    WebKitWebView *webView() const { return webView_; }
    void setWebView(WebKitWebView *view);
    bool hasCompletedInitialLoad() const { return loads_.hasCompletedInitialLoad(); }

    // Opens a URL outside the app (default: the desktop's handler for it).
    std::function<void(const std::string &url)> openExternal;
    // The companion session (default: LarkWebViewSession::shared()).
    std::function<bool()> companionActive;
    std::function<std::string()> companionHost;

    // ---- navigation delegate ----------------------------------------------------
    // True when the action was decided (always, for navigation actions).
    bool decidePolicyFor(WebKitPolicyDecision *decision, WebKitPolicyDecisionType type);
    void didStart();
    void didCommit();
    void didFinish();
    void didFail(const std::string &uri, const GError *error);
    void injectSafeAreaInsets();

    // ---- events and notifications ------------------------------------------------
    void notifyLaravel(const std::string &eventName, const nlohmann::json &payload);
    void redirectToURL(const Notification &notification);
    void navigateWithInertia(const Notification &notification);
    void keyboardWillShow();
    void keyboardWillHide();

    // Registers the notification observers (once; never removed).
    void observeNotifications();

private:
    void evaluate(const std::string &script);
    void fadeIn();

    WebKitWebView *webView_ = nullptr;
    PageLoadTracker loads_;
    bool observing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SharedWebView {
public:
    static SharedWebView &shared();

    // The shared view while it exists (weak).
    WebKitWebView *webView() const { return webView_; }
    std::shared_ptr<WebView::Coordinator> coordinator;

    // Settings read when the view is created.
    struct Options {
        // The start path of the first load when no path is pending (the
        // app's FERROVANE_START_URL); "/" when unset.
        std::function<std::string()> startPath;
        // Puts the php scheme on the context (default: the PHP scheme
        // handler with the session's cookie store).
        std::function<void(WebKitWebContext *, WebKitNetworkSession *)> installScheme;
        // The page loaded when the start URL is no valid URL (default: the
        // bundle's index.html).
        std::optional<std::string> fallbackURL;
        // Delay of the first load after the view exists.
        int firstLoadDelayMs = 100;
    };
    Options options;

    // The coordinator, created on first use.
    std::shared_ptr<WebView::Coordinator> makeCoordinator();
    // The shared view, created (with its first load scheduled) on the first
    // call; later calls return it with its alpha at 1.
    WebKitWebView *makeView();

private:
    SharedWebView() = default;
    WebKitWebView *createView(WebView::Coordinator &coordinator);
    void deferredFirstLoad(WebKitWebView *view, const std::string &fallback);

    WebKitWebView *webView_ = nullptr;
};

// The web layer: a box that fills its space with the shared web view.
GtkWidget *webViewLayoutContainer();

// Fades a widget's opacity to 'target' over 'ms' with an ease-in-out curve
// on the widget's frame clock (at once when it is not mapped).
void fadeWidget(GtkWidget *widget, double target, int ms, std::function<void()> done = {});

} // namespace ferro
