#include "shared_webview.h"

#include <algorithm>
#include <string_view>

#include "app_paths.h"
#include "app_state.h"
#include "boot_state.h"
#include "console_log.h"
#include "debug_logger.h"
#include "deep_link_router.h"
#include "laravel_bridge.h"
#include "main_queue.h"
#include "navigation_policy.h"
#include "notification_center.h"
#include "scheme_handler.h"
#include "ui_bridge.h"
#include "webkit_scheme.h"
#include "webview_renderer.h"
#include "webview_runtime.h"

using json = nlohmann::json;

namespace ferro {

SharedWebView &SharedWebView::shared()
{
    static SharedWebView *instance = new SharedWebView;
    return *instance;
}

std::shared_ptr<WebView::Coordinator> SharedWebView::makeCoordinator()
{
    if (coordinator) {
        consoleLog("♻️ Reusing existing Coordinator");
        return coordinator;
    }
    consoleLog("🆕 Creating new Coordinator");
    coordinator = std::make_shared<WebView::Coordinator>();
    // The app's first page failing means the app could not start.
    coordinator->firstPageFailed = [](const std::string &what) {
        DebugLogger::shared().log("❌ The first page failed: " + what);
        MainQueue::async([what] {
            BootState &boot = BootState::shared();
            if (boot.bootError) {
                boot.failStart({StartFailure::Cause::PhpError, *boot.bootError});
            } else {
                boot.failStart({StartFailure::Cause::FirstPage, what});
            }
        });
    };
    return coordinator;
}

WebKitWebView *SharedWebView::makeView()
{
    std::shared_ptr<WebView::Coordinator> coord = makeCoordinator();
    if (webView_ && !firstLoadScheduled_) {
        // Made ahead: its layer shows now, and its first load follows once
        // the delay since its creation has passed.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  createdAt_);
        scheduleFirstLoad(
            std::max(std::chrono::milliseconds(0), std::chrono::milliseconds(options.firstLoadDelayMs) - waited));
        return webView_;
    }
    if (webView_) {
        consoleLog("♻️ Reusing existing WKWebView instance (coordinator already reused)");
        coord->setWebView(webView_);
        gtk_widget_set_opacity(GTK_WIDGET(webView_), 1.0);
        return webView_;
    }
    WebKitWebView *view = createView(*coord);
    scheduleFirstLoad(std::chrono::milliseconds(options.firstLoadDelayMs));
    return view;
}

void SharedWebView::createAhead()
{
    if (!webView_) {
        createView(*makeCoordinator());
    }
}

void SharedWebView::scheduleFirstLoad(std::chrono::milliseconds delay)
{
    firstLoadScheduled_ = true;
    // From now on the app's events reach the page and PHP through the
    // coordinator (a view made ahead has no page before this).
    LaravelBridge::shared().localSend = [](const std::string &event, const json &payload) {
        MainQueue::async([event, payload] {
            if (auto current = SharedWebView::shared().coordinator) {
                current->notifyLaravel(event, payload);
            } else {
                // No page to tell: PHP's element queue still gets the event.
                LaravelBridge::defaultDelivery(event, payload);
            }
        });
    };
    coordinator->observeNotifications();
    // A failure after the first load had started shows its page at once;
    // one before it is the first load's to show.
    static bool watchingFailures = false;
    if (!watchingFailures) {
        watchingFailures = true;
        BootState::shared().startFailure.observe([this](const std::optional<StartFailure> &failure, const Animation &) {
            if (failure && webView_ && firstLoadDone_) {
                showStartFailurePage(webView_, *failure);
            }
        });
    }
    MainQueue::asyncAfter(delay, [this] {
        if (webView_) {
            deferredFirstLoad(webView_, fallback_);
        }
    });
}

WebKitWebContext *SharedWebView::phpWebContext()
{
    WebKitNetworkSession *session = WebView::dataStore();
    WebKitWebContext *context = WebView::webContext();
    if (!schemeInstalled_) {
        schemeInstalled_ = true;
        if (options.installScheme) {
            options.installScheme(context, session);
        } else {
            auto handler = PHPSchemeHandler::create(webkitCookieStore(session));
            handler->setOrphanedExitHandler(handOverOrphanedExit);
            registerPhpScheme(context, handler);
        }
    }
    return context;
}

WebKitWebView *SharedWebView::createView(WebView::Coordinator &coord)
{
    consoleLog("🆕 Creating new WKWebView instance with new Coordinator");
    WebKitNetworkSession *session = WebView::dataStore();
    WebKitWebContext *context = phpWebContext();
    WebKitSettings *settings = webkit_settings_new();
    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                              "settings", settings, "user-content-manager", manager, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);
    createdAt_ = std::chrono::steady_clock::now();

    servePhpPages(view);
    coord.setWebView(view); // the coordinator's reference keeps it alive
    webView_ = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer *>(&webView_));

    WebView::addDebugSupport(view, coord);
    WebView::addFerroHelper(view);
    warmWebProcess(view); // its handlers go first
    WebView::addSwipeGestureSupport(view, coord);
    gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);

    std::string fallback = options.fallbackURL.value_or("");
    if (fallback.empty()) {
        if (auto index = AppPaths::bundleResource("index", "html")) {
            char *uri = g_filename_to_uri(index->c_str(), nullptr, nullptr);
            fallback = uri ? uri : "";
            g_free(uri);
        }
    }
    if (fallback.empty()) {
        fallback = "about:blank"; // the bundle has no index.html
    }

    gtk_widget_set_opacity(GTK_WIDGET(view), 0.0);
    fallback_ = fallback;

    // The web process starts now, beside PHP's boot and the first-load
    // delay, rather than when the first page is asked for.
    warming_ = true;
    webkit_web_view_load_uri(view, "about:blank");
    return view;
}

void SharedWebView::warmWebProcess(WebKitWebView *view)
{
    // The blank load runs its course unseen by the app's handlers (they are
    // connected after these, and stopped here): no policy of the app, no
    // page shown or failed. Once it has finished, a first load that waited
    // for it goes ahead, in the same process.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                                    gpointer data) -> gboolean {
                         auto *self = static_cast<SharedWebView *>(data);
                         if (!self->warming_ || self->warmDecided_ ||
                             type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                             return FALSE;
                         }
                         WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         WebKitURIRequest *request = action ? webkit_navigation_action_get_request(action) : nullptr;
                         const char *uri = request ? webkit_uri_request_get_uri(request) : nullptr;
                         if (!uri || std::string_view(uri) != "about:blank") {
                             return FALSE;
                         }
                         webkit_policy_decision_use(decision);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView *v, WebKitLoadEvent event, gpointer data) {
                         auto *self = static_cast<SharedWebView *>(data);
                         if (!self->warming_ || self->warmDecided_) {
                             return;
                         }
                         g_signal_stop_emission_by_name(v, "load-changed");
                         if (event == WEBKIT_LOAD_FINISHED) {
                             self->warmFinished();
                         }
                     }),
                     this);
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent, char *, GError *, gpointer data) -> gboolean {
                         auto *self = static_cast<SharedWebView *>(data);
                         if (!self->warming_ || self->warmDecided_) {
                             return FALSE;
                         }
                         self->warmFinished();
                         return TRUE;
                     }),
                     this);
}

void SharedWebView::warmFinished()
{
    warmDecided_ = true;
    if (firstLoadWaits_) {
        MainQueue::async([this] {
            if (firstLoadWaits_ && webView_) {
                deferredFirstLoad(webView_, fallback_);
            }
        });
    }
}

namespace {
// How long the first load waits at most for the blank load's decision (its
// web process starting).
constexpr std::chrono::milliseconds kWarmWait{1500};
} // namespace

void SharedWebView::deferredFirstLoad(WebKitWebView *view, const std::string &fallback)
{
    if (warming_ && !warmDecided_ && !firstLoadWaits_) {
        firstLoadWaits_ = true;
        MainQueue::asyncAfter(kWarmWait, [this] {
            if (firstLoadWaits_ && webView_) {
                warmDecided_ = true; // no decision came: load anyway
                deferredFirstLoad(webView_, fallback_);
            }
        });
        return;
    }
    firstLoadWaits_ = false;
    DebugLogger::shared().log("🌐 WebView setup after AppDelegate delay");
    firstLoadDone_ = true;
    warming_ = false; // every load from here on is the app's
    if (const auto &failure = BootState::shared().startFailure.get()) {
        showStartFailurePage(view, *failure);
        return;
    }
    DeepLinkRouter &router = DeepLinkRouter::shared();
    const bool pending = router.hasPendingURL();
    router.markWebViewReady();
    if (pending) {
        DebugLogger::shared().log("🌐 Pending deep link detected, skipping default URL load");
        return;
    }
    BootState &boot = BootState::shared();
    std::string path = boot.pendingWebPath.value_or(options.startPath ? options.startPath() : std::string("/"));
    boot.pendingWebPath.reset();
    DebugLogger::shared().log("🌐 Loading " + path);
    std::string url = phpOriginURL(path).value_or(fallback);
    webkit_web_view_load_uri(view, url.c_str());
}

void installWebviewElementServices()
{
    WebviewElementServices services;
    services.phpContext = [] { return SharedWebView::shared().phpWebContext(); };
    services.dataStore = [] { return WebView::dataStore(); };
    services.addPageScripts = [](WebKitWebView *view) { WebView::addFerroHelper(view); };
    services.startPath = [] {
        const auto &startPath = SharedWebView::shared().options.startPath;
        return startPath ? startPath() : std::string("/");
    };
    // Each PHP view owns a web-view slot of its own, given back with the view.
    services.makeAnswerer = []() -> std::shared_ptr<RequestAnswerer> { return WebviewPHPRuntime::create(); };
    setWebviewElementServices(std::move(services));
}

GtkWidget *webViewLayoutContainer()
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_widget_set_vexpand(box, TRUE);
    WebKitWebView *view = SharedWebView::shared().makeView();
    if (GtkWidget *parent = gtk_widget_get_parent(GTK_WIDGET(view))) {
        gtk_box_remove(GTK_BOX(parent), GTK_WIDGET(view));
    }
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
    return box;
}

void showStartFailurePage(WebKitWebView *view, const StartFailure &failure)
{
    const BootState &boot = BootState::shared();
    const std::string logPath = DebugLogger::shared().getLogPath();
    DebugLogger::shared().log("🧯 Showing the error page: " + startFailureMessage(failure) +
                              " (debug log: " + logPath + ")");
    const std::string page = startFailurePage(failure, logPath, boot.debugBundle);
    webkit_web_view_load_html(view, page.c_str(), nullptr);
}

void handOverOrphanedExit(const std::string &path)
{
    MainQueue::async([path] {
        if (!SharedWebView::shared().webView() || !SharedWebView::shared().firstLoadScheduled()) {
            // Not made yet, or made ahead with its first load still to be
            // scheduled: its first load goes there.
            BootState::shared().allowWebView(path);
        } else {
            // Its first load is long past and would never read a pending
            // path: the view itself goes there.
            NotificationCenter::defaultCenter().post(kRedirectToURLNotification, {{"url", "php://127.0.0.1" + path}});
        }
        FerroUIBridge::shared().setIsActive(false);
        AppState::shared().markInitialized();
    });
}

} // namespace ferro
