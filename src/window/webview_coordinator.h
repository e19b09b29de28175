// The web view's coordinator: it decides the view's navigations (the
// navigation policy), fades the view in after each shown page and marks the
// app initialised after the first, and delivers the app's events and
// navigation notifications to the page. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "console_logger.h"
#include "navigation_policy.h"
#include "notification_center.h"
#include "page_load_tracker.h"
#include "webview.h"

namespace ferro {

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
    // Told (with what failed, in WebKit's or HTTP's words) when the view's
    // first page answers a server error or fails to load; such a page is no
    // shown page (not faded in, the app not marked initialised). Unset: the
    // first page is not watched.
    std::function<void(const std::string &what)> firstPageFailed;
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

} // namespace ferro
