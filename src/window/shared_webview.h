// The app's one web view: created the first time the web layer is shown (or
// ahead of it, while the app boots),
// with its coordinator, and then kept for the rest of the app; the layer
// only takes it in and out of the window. Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "start_failure.h"
#include "webview_coordinator.h"

namespace ferro {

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
    // The app's web context with the php scheme on it (put there on the
    // first call), for every view that loads the app's pages.
    WebKitWebContext *phpWebContext();
    // Creates the shared view before its layer first shows, so that its web
    // process starts while the app boots; its first load is scheduled only
    // by the first makeView(), its delay counted from this creation. A no-op
    // once the view exists.
    void createAhead();
    // Whether the shared view's first load has been scheduled (a view made
    // ahead has none until its layer shows).
    bool firstLoadScheduled() const { return firstLoadScheduled_; }

private:
    SharedWebView() = default;
    WebKitWebView *createView(WebView::Coordinator &coordinator);
    void deferredFirstLoad(WebKitWebView *view, const std::string &fallback);

    void scheduleFirstLoad(std::chrono::milliseconds delay);

    WebKitWebView *webView_ = nullptr;
    std::chrono::steady_clock::time_point createdAt_{};
    std::string fallback_;
    // A blank load started with the view launches its web process at once
    // (WebKit starts it only for a first load); no handler of the app sees
    // that load, and the first real load takes the running process over.
    void warmWebProcess(WebKitWebView *view);
    void warmFinished();
    bool warming_ = false;
    // The blank load has finished (or failed); until then the first load
    // waits for it (at most kWarmWait): a load made while the blank one is
    // still on its way would be mixed up with it.
    bool warmDecided_ = false;
    bool firstLoadWaits_ = false;
    bool firstLoadScheduled_ = false;
    bool firstLoadDone_ = false;
    bool schemeInstalled_ = false;
};

// Loads the error page of a start failure into 'view': the debug log's
// path and, for a development bundle (BootState's), the failure's detail.
void showStartFailurePage(WebKitWebView *view, const StartFailure &failure);

// A 3xx answer of PHP's whose page load was stopped meanwhile (a
// platform-screen session's exit to the web) still hands the app over to
// the web view at its path; main thread or not.
void handOverOrphanedExit(const std::string &path);

// Gives the "webview" element of native screens the app's web context (with
// the php scheme), its persistent session, the page scripts, the start path
// and a PHP runtime of its own for each PHP view. Main thread, at start-up.
void installWebviewElementServices();

// The web layer: a box that fills its space with the shared web view.
GtkWidget *webViewLayoutContainer();

} // namespace ferro
