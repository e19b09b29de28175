/*
 * Creates the app's shared web view, joins it to its coordinator and puts it into the window.
 * webViewLayoutContainer() asks SharedWebView::makeView() for the view; the first call builds it
 * on the shared session and context, adds scripts and signals and queues the first load, while
 * later calls return the same view as long as it exists. When a load finishes, the coordinator
 * fades the view in and marks the app initialised as its load tracker tells it. App events go
 * through LaravelBridge's localSend to notifyLaravel(), which passes them to the page and to PHP.
 */
#include "webview_host.h"

#include <algorithm>
#include <filesystem>

#include "app_paths.h"
#include "app_state.h"
#include "appearance.h"
#include "console_log.h"
#include "debug_logger.h"
#include "deep_link_router.h"
#include "laravel_bridge.h"
#include "companion_session.h"
#include "main_queue.h"
#include "page_scripts.h"
#include "scheme_handler.h"
#include "ui_bridge.h"
#include "webkit_scheme.h"

using json = nlohmann::json;

namespace ferro {

namespace {

// Null allow and block lists leave the script unfiltered by URL. The manager takes its own
// reference, so the one from creation is dropped here.
void addScript(WebKitUserContentManager *manager, const std::string &source, WebKitUserContentInjectedFrames frames,
               WebKitUserScriptInjectionTime time)
{
    WebKitUserScript *script = webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void launchDefault(const std::string &url)
{
    GError *error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        consoleLog("⚠️ Could not open " + url + " outside the app: " + (error ? error->message : "unknown"));
        g_clear_error(&error);
    }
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

// Quadratic ease, slow at both ends, for t from 0 to 1; both halves give 0.5 at t = 0.5. A quarter
// of the time gives 2 * 0.25 * 0.25 = 0.125 of the way, three quarters give 1 - 2 * 0.25 * 0.25 =
// 0.875.
double easeInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
}

} // namespace

// ---- fades ------------------------------------------------------------------------------

void fadeWidget(GtkWidget *widget, double target, int ms, std::function<void()> done)
{
    // State of one running fade. The tick callback owns it, and its destroy notify deletes it,
    // whether the fade ends, is replaced or loses its widget.
    struct Fade {
        double from, to;
        // Stays -1 until the first frame: time is counted from there, so a late first frame does
        // not shorten the fade.
        gint64 start = -1;
        gint64 duration;
        std::function<void()> done;
    };
    // A running fade of the widget gives way to the new one.
    if (guint previous = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "ferro-fade"))) {
        // Removing the callback deletes its Fade without calling done, so a replaced fade never
        // reports its end.
        gtk_widget_remove_tick_callback(widget, previous);
        g_object_set_data(G_OBJECT(widget), "ferro-fade", nullptr);
    }
    // An unmapped widget has no frames to animate on, so the target is set at once; done then runs
    // before this function returns.
    if (ms <= 0 || !gtk_widget_get_mapped(widget)) {
        gtk_widget_set_opacity(widget, target);
        if (done) {
            done();
        }
        return;
    }
    auto *fade = new Fade{gtk_widget_get_opacity(widget), target, -1, gint64(ms) * 1000, std::move(done)};
    guint id = gtk_widget_add_tick_callback(
        widget,
        [](GtkWidget *w, GdkFrameClock *clock, gpointer data) -> gboolean {
            auto *f = static_cast<Fade *>(data);
            gint64 now = gdk_frame_clock_get_frame_time(clock);
            if (f->start < 0) {
                f->start = now;
            }
            // Both times are in microseconds. For a fade from 0 to 1 over 200 ms, 50 ms after its
            // first frame, t = 50000 / 200000 = 0.25, and the opacity is 0.125. The cap at 1.0
            // keeps a late frame from running past the end of the curve.
            double t = std::min(1.0, double(now - f->start) / double(f->duration));
            gtk_widget_set_opacity(w, f->from + (f->to - f->from) * easeInOut(t));
            if (t >= 1.0) {
                // Cleared before done runs: done may start another fade of this widget, which
                // would otherwise try to remove this callback, and whose own id must not be wiped
                // afterwards.
                g_object_set_data(G_OBJECT(w), "ferro-fade", nullptr);
                if (f->done) {
                    auto finished = std::move(f->done);
                    f->done = nullptr;
                    finished();
                }
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        fade, [](gpointer data) { delete static_cast<Fade *>(data); });
    g_object_set_data(G_OBJECT(widget), "ferro-fade", GUINT_TO_POINTER(id));
}

// ---- WebView --------------------------------------------------------------------------------

WebKitNetworkSession *WebView::dataStore()
{
    static WebKitNetworkSession *session = [] {
        namespace fs = std::filesystem;
        const fs::path root = fs::path(AppPaths::supportDir()) / "webkit";
        std::error_code ec;
        fs::create_directories(root / "data", ec);
        fs::create_directories(root / "cache", ec);
        WebKitNetworkSession *s =
            webkit_network_session_new((root / "data").c_str(), (root / "cache").c_str());
        // Cookies need this file of their own: the data folder given above does not make WebKit
        // keep them across launches.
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
    g_signal_connect(manager, "script-message-received::console",
                     G_CALLBACK(+[](WebKitUserContentManager *, JSCValue *value, gpointer data) {
                         char *text = jsc_value_to_json(value, 0);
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
    // Injected before the page's content is parsed, so the styles are there from the first layout;
    // the helper below waits for the parsed document.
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
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent, char *uri, GError *error, gpointer data) -> gboolean {
                         static_cast<Coordinator *>(data)->didFail(uri ? uri : "", error);
                         // No built-in error page: as before, the view keeps
                         // what it showed, and the failure is not a shown page.
                         return TRUE;
                     }),
                     &coordinator);
}

// ---- ConsoleLogger -----------------------------------------------------------------------------

void ConsoleLogger::didReceive(const json &body) const
{
    if (auto line = page_scripts::consoleLine(body)) {
        consoleLog("");
        consoleLog(*line);
    }
}

// ---- Coordinator ---------------------------------------------------------------------------------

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
        // Sinking turns the floating reference of a fresh widget into a real one. This reference
        // lets the view survive being moved between containers.
        g_object_ref_sink(view);
    }
    if (webView_) {
        g_object_unref(webView_);
    }
    webView_ = view;
}

bool WebView::Coordinator::decidePolicyFor(WebKitPolicyDecision *decision, WebKitPolicyDecisionType type)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE; // responses: WebKit's own handling
    }
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest *request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char *uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::optional<std::string> url;
    if (uri) {
        url = uri;
    }
    // The companion callbacks may be unset; then the policy is asked with false and an empty host.
    // A request without a URI passes on as an empty optional, not as an empty string.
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
    // All kinds but Allow end here. For a redirect the new load has already been requested by the
    // observer, so only the old navigation is dropped.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WebView::Coordinator::didStart()
{
    loads_.loadStarted();
}

void WebView::Coordinator::didCommit()
{
    // A committed web page hands the screen back to the web layer.
    FerroUIBridge::shared().setIsActive(false);
    injectSafeAreaInsets();
}

void WebView::Coordinator::didFinish()
{
    // A failed load arrives here as well; didFail() has told the tracker first, and the tracker's
    // answer says whether to mark the app or fade in.
    PageLoadTracker::Finish finish = loads_.loadFinished();
    if (finish.markInitialized) {
        MainQueue::async([] { AppState::shared().markInitialized(); });
    }
    if (finish.fadeIn) {
        std::weak_ptr<bool> alive = alive_;
        // The fade waits in the queue and may outlive the coordinator; the weak pointer is then
        // empty and 'this' is left alone.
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
    const bool cancelled = error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!cancelled) {
        consoleLog("❌ WebView load failed: " + uri + ": " + (error ? error->message : "unknown error"));
    }
}

void WebView::Coordinator::fadeIn()
{
    if (webView_) {
        // Replaces a fade still running on the view and starts from its present opacity: 0 after
        // createView(), so the first page appears over 200 ms.
        fadeWidget(GTK_WIDGET(webView_), 1.0, 200);
    }
}

void WebView::Coordinator::injectSafeAreaInsets()
{
    // A desktop window has no safe area: every inset is 0.
    evaluate(page_scripts::insetsInjection({}, currentColorScheme()));
}

void WebView::Coordinator::evaluate(const std::string &script)
{
    // Callers need not check for a view: without one, the script is dropped.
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
        // Owned by the callback, which runs after this method has returned and frees it through
        // unique_ptr on either outcome.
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
    // Runs with or without a view and does not wait for the script. It takes the plain event name,
    // while the page gets the literal built above.
    sendFerroEvent(eventName, *payloadJson);
}

void WebView::Coordinator::redirectToURL(const Notification &notification)
{
    auto entry = notification.userInfo.find("url");
    if (entry == notification.userInfo.end() || !isLoadableURL(entry->second) || !webView_) {
        return;
    }
    // Stopping makes the old load fail as cancelled, which didFail() keeps out of the log.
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

void WebView::Coordinator::keyboardWillShow()
{
    evaluate(page_scripts::kKeyboardShown);
}

void WebView::Coordinator::keyboardWillHide()
{
    evaluate(page_scripts::kKeyboardHidden);
}

void WebView::Coordinator::observeNotifications()
{
    if (observing_) {
        return;
    }
    observing_ = true;
    // Notifications arrive on the poster's thread; the handlers use the
    // view, so they run on the main thread. The coordinator lives as long
    // as the app (the shared web view owns it).
    std::weak_ptr<bool> alive = alive_;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(kRedirectToURLNotification, [this, alive](const Notification &n) {
        // Copies n, because a queued call can run after the poster's call has returned. A post on
        // the main thread runs redirectToURL() before post() returns, which decidePolicyFor()
        // counts on.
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

// ---- SharedWebView -----------------------------------------------------------------------------

SharedWebView &SharedWebView::shared()
{
    // Never deleted, so queued callbacks that hold 'this' or ask for shared() find it valid even
    // while the app shuts down.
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
    return coordinator;
}

WebKitWebView *SharedWebView::makeView()
{
    std::shared_ptr<WebView::Coordinator> coord = makeCoordinator();
    // webView_ turns null by itself if the view is destroyed (see the weak pointer in
    // createView()); the next call then builds a new view with the same coordinator.
    if (webView_) {
        consoleLog("♻️ Reusing existing WKWebView instance (coordinator already reused)");
        coord->setWebView(webView_);
        gtk_widget_set_opacity(GTK_WIDGET(webView_), 1.0);
        return webView_;
    }
    return createView(*coord);
}

WebKitWebView *SharedWebView::createView(WebView::Coordinator &coord)
{
    consoleLog("🆕 Creating new WKWebView instance with new Coordinator");
    WebKitNetworkSession *session = WebView::dataStore();
    WebKitWebContext *context = WebView::webContext();
    static bool schemeInstalled = false;
    // The flag outlives any one view: WebKit takes a scheme once per context, and a second view
    // would use the same context.
    if (!schemeInstalled) {
        schemeInstalled = true;
        if (options.installScheme) {
            options.installScheme(context, session);
        } else {
            registerPhpScheme(context, PHPSchemeHandler::create(webkitCookieStore(session)));
        }
    }
    WebKitSettings *settings = webkit_settings_new();
    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    // Context, session and content manager can only be set while the view is constructed, hence
    // g_object_new with properties.
    auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                              "settings", settings, "user-content-manager", manager, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);

    coord.setWebView(view); // the coordinator's reference keeps it alive
    webView_ = view;
    // Sets webView_ to null when the view is destroyed, which the delayed load and makeView() test
    // for.
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer *>(&webView_));

    WebView::addDebugSupport(view, coord);
    WebView::addFerroHelper(view);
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

    // Transparent rather than hidden: the view can still be mapped, load and fade; fadeIn() raises
    // it to 1 after a finished load.
    gtk_widget_set_opacity(GTK_WIDGET(view), 0.0);
    // The wait is 100 ms unless the options say otherwise. The fallback is fixed now, so a later
    // change of options.fallbackURL does not affect this load; startPath is called only when the
    // load starts.
    MainQueue::asyncAfter(std::chrono::milliseconds(options.firstLoadDelayMs), [this, fallback] {
        if (webView_) {
            deferredFirstLoad(webView_, fallback);
        }
    });

    // From now on the app's events reach the page and PHP through the
    // coordinator.
    LaravelBridge::shared().localSend = [](const std::string &event, const json &payload) {
        // The view is for the main thread only, so each event is copied and queued; the
        // coordinator is looked up when the event's turn comes.
        MainQueue::async([event, payload] {
            if (auto current = SharedWebView::shared().coordinator) {
                current->notifyLaravel(event, payload);
            } else {
                // No page to tell: PHP's element queue still gets the event.
                LaravelBridge::defaultDelivery(event, payload);
            }
        });
    };
    // Needed before the first navigation: a redirect decided by the policy is carried out by these
    // observers.
    coord.observeNotifications();
    return view;
}

void SharedWebView::deferredFirstLoad(WebKitWebView *view, const std::string &fallback)
{
    DebugLogger::shared().log("🌐 WebView setup after AppDelegate delay");
    DeepLinkRouter &router = DeepLinkRouter::shared();
    // Read before the router is told that the view is ready, so the answer cannot be changed by
    // what the router does on that news.
    const bool pending = router.hasPendingURL();
    router.markWebViewReady();
    // A waiting deep link takes the place of the start page; loading both would have them compete
    // for the view. pendingWebPath is left as it is in this case.
    if (pending) {
        DebugLogger::shared().log("🌐 Pending deep link detected, skipping default URL load");
        return;
    }
    BootState &boot = BootState::shared();
    // A pending path wins over startPath, and "/" is used when neither is set. value_or() has its
    // argument evaluated first, so startPath runs even if its result is not used.
    std::string path = boot.pendingWebPath.value_or(options.startPath ? options.startPath() : std::string("/"));
    // A pending path counts once; a later first load does not go there again.
    boot.pendingWebPath.reset();
    DebugLogger::shared().log("🌐 Loading " + path);
    // If phpOriginURL() gives no URL for the path, the fallback chosen in createView() is loaded
    // instead.
    std::string url = phpOriginURL(path).value_or(fallback);
    webkit_web_view_load_uri(view, url.c_str());
}

GtkWidget *webViewLayoutContainer()
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_widget_set_vexpand(box, TRUE);
    WebKitWebView *view = SharedWebView::shared().makeView();
    // A widget has one parent at most, so the view leaves its old box before it enters the new
    // one. The coordinator's reference keeps it alive in between. The cast expects the parent to
    // be a box, as the one built here is.
    if (GtkWidget *parent = gtk_widget_get_parent(GTK_WIDGET(view))) {
        gtk_box_remove(GTK_BOX(parent), GTK_WIDGET(view));
    }
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
    return box;
}

} // namespace ferro
