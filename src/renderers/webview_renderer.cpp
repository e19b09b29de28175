/*
 * Shows a web page inside a GTK widget, either a PHP view served through a scheme handler or a
 * plain view of HTML text or an address. applyNode is the entry for the first node and for each
 * update: it builds a new view when the kind or fullscreen changes, and otherwise loads only when
 * the path or content differs. The host widget owns a WebviewState whose address the signal
 * handlers and the load timer hold, so dropView must detach them before that state is freed. The
 * handlers put navigation and crash questions to the webview policy and carry out its answers.
 */
#include "webview_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "console_log.h"
#include "element_bridge.h"
#include "open_outside.h"
#include "scheme_handler.h"
#include "url_parts.h"
#include "webkit_scheme.h"
#include "webview_policy.h"

namespace ferro {

namespace {

constexpr const char *kPhpTag = "[Ferrovane] webview(php): ";
constexpr const char *kPlainTag = "[Ferrovane] webview: ";
constexpr const char *kPhpOrigin = "php://127.0.0.1";

// One set of hooks for the whole process, empty until setWebviewElementServices fills it. Callers
// test each hook before use and fall back to something local.
WebviewElementServices &services()
{
    static WebviewElementServices shared;
    return shared;
}

ExternalLauncher &launcher()
{
    static ExternalLauncher shared;
    return shared;
}

// Plain views use this context too, not only PHP views. The fallback is made on first need and
// kept for the life of the process.
WebKitWebContext *phpContext()
{
    if (services().phpContext) {
        return services().phpContext();
    }
    static WebKitWebContext *own = [] {
        WebKitWebContext *context = webkit_web_context_new();
        registerPhpScheme(context, nullptr); // views bring their own handlers
        return context;
    }();
    return own;
}

WebKitNetworkSession *dataStore()
{
    if (services().dataStore) {
        return services().dataStore();
    }
    // An ephemeral session keeps cookies and storage in memory only. PHP views that use this
    // fallback share it, so they share cookies.
    static WebKitNetworkSession *own = webkit_network_session_new_ephemeral();
    return own;
}

void openOutside(const std::string &url)
{
    // An injected launcher replaces the desktop call entirely, and no failure is logged for it.
    if (launcher()) {
        launcher()(url);
        return;
    }
    // The address is captured by value, so the callback does not depend on the caller's string
    // however late it runs.
    openOutsideApp(url, [url](bool opened, const std::string &why) {
        if (!opened) {
            consoleLog("[Ferrovane] webview: could not open " + url + " outside the app: " + why);
        }
    });
}

// A PHP view's runtime when the window handed no factory: nothing serves.
class UnavailableAnswerer final : public RequestAnswerer {
public:
    void dispatch(const RequestData &, std::function<void(std::string)> completion) override
    {
        // Completes at once, so a page without a runtime gets an answer rather than a request that
        // hangs.
        completion(unavailableResponse);
    }
    void release() override {}
};

std::shared_ptr<RequestAnswerer> makeAnswerer()
{
    if (services().makeAnswerer) {
        if (auto answerer = services().makeAnswerer()) {
            return answerer;
        }
    }
    consoleLog(kPhpTag + std::string("no PHP runtime for this view — its requests answer 503"));
    return std::make_shared<UnavailableAnswerer>();
}

// A steady clock, so a change of the wall clock cannot stretch or shorten the crash window.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string uriOrNil(WebKitWebView *view)
{
    const char *uri = webkit_web_view_get_uri(view);
    // A std::string must not be built from a null pointer, so a view without an address is logged
    // as "nil".
    return uri ? uri : "nil";
}

// Per element widget: its web view and what the view's signals need.
struct WebviewState {
    GtkWidget *host = nullptr;
    WebKitWebView *view = nullptr; // our child; null while none
    WebviewKind kind = WebviewKind::plain;
    bool fullscreen = false;
    // 0 means that nobody listens for navigations.
    int64_t navigatedCallback = 0;
    uint32_t nodeId = 0;
    std::string lastPath;      // PHP view
    std::string lastSignature; // plain view
    std::string html, src;     // plain view: what it shows
    // Shared with the handler. dropView releases it explicitly and does not wait for the last
    // reference to go.
    std::shared_ptr<RequestAnswerer> runtime;
    std::shared_ptr<PHPSchemeHandler> handler;
    CrashReloadBudget reloads;
    bool disposing = false;
    guint loadTimer = 0; // the running load's time-out
};

const char *tag(const WebviewState &s) { return s.kind == WebviewKind::php ? kPhpTag : kPlainTag; }

// ---- loading ---------------------------------------------------------------------

// WebKitGTK has no time-out per request: a load still running after this is
// stopped. The timer is the widget's, removed with it.
constexpr guint kLoadTimeoutSeconds = 60;

void stopLoadTimer(WebviewState &s)
{
    if (s.loadTimer) {
        g_source_remove(s.loadTimer);
        s.loadTimer = 0;
    }
}

void startLoadTimer(WebviewState &s)
{
    // A view has at most one timer, so a new load starts the full 60 s again.
    stopLoadTimer(s);
    s.loadTimer = g_timeout_add_seconds(
        kLoadTimeoutSeconds,
        [](gpointer data) -> gboolean {
            auto *state = static_cast<WebviewState *>(data);
            // The source goes away when this callback returns, so its id is forgotten first.
            // stop_loading can lead to onLoadFailed, whose stopLoadTimer would otherwise try to
            // remove the same source.
            state->loadTimer = 0;
            if (state->view && webkit_web_view_is_loading(state->view)) {
                consoleLog(std::string(state->kind == WebviewKind::php ? kPhpTag : kPlainTag) +
                           "load timed out after " + std::to_string(kLoadTimeoutSeconds) + " s");
                webkit_web_view_stop_loading(state->view);
            }
            return G_SOURCE_REMOVE;
        },
        &s);
}

void loadPath(WebviewState &s, const std::string &path)
{
    const std::string address = std::string(kPhpOrigin) + path;
    if (!splitUrl(address)) {
        consoleLog(kPhpTag + std::string("unloadable path '") + path + "'");
        return;
    }
    consoleLog(kPhpTag + std::string("loading ") + address);
    webkit_web_view_load_uri(s.view, address.c_str());
    startLoadTimer(s);
}

void loadContent(WebviewState &s)
{
    // HTML text wins over an address when both are given. With no base address, relative links in
    // it have nothing of the app's to resolve against.
    if (!s.html.empty()) {
        webkit_web_view_load_html(s.view, s.html.c_str(), nullptr);
        return;
    }
    // An address such as "/page" or one with file: is skipped without a log line, and the view
    // keeps what it had.
    if (!s.src.empty() && splitUrl(s.src) && isLoadableScheme(schemeOf(s.src))) {
        webkit_web_view_load_uri(s.view, s.src.c_str());
        startLoadTimer(s);
    }
}

// Copies the node's content into the state, because loadContent also runs after a crash, when no
// node is at hand.
void takeContent(WebviewState &s, const FerroUINode &node)
{
    s.html = node.props.getString("html");
    s.src = node.props.getString("src");
    s.lastSignature = webviewContentSignature(s.src, s.html);
}

std::string appStartPath() { return services().startPath ? services().startPath() : std::string("/"); }

// ---- the view's signals --------------------------------------------------------------

void openOrCancel(WebviewState &, WebKitPolicyDecision *decision, const WebviewDecision &next, const std::string &url)
{
    // Ends in ignoring the decision in either case: an address handed to the desktop must not load
    // here as well.
    if (!next.log.empty()) {
        consoleLog(next.log);
    }
    if (next.action == WebviewAction::openOutside) {
        openOutside(url);
    }
    webkit_policy_decision_ignore(decision);
}

// Returning TRUE says the decision has been made here; FALSE leaves it to WebKit's default
// handling.
gboolean onDecidePolicy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, WebviewState *s)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto *response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIRequest *request = webkit_response_policy_decision_get_request(response);
        const char *uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        // Plain views were fully decided at the navigation step, so only PHP views look at the
        // response.
        if (s->kind != WebviewKind::php || !uri) {
            return FALSE;
        }
        const std::string url = uri;
        auto scheme = schemeOf(url);
        if (scheme != "http" && scheme != "https") {
            return FALSE;
        }
        // Only loads nobody clicked wait for their response.
        const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
        // This finishes decideAtResponse. An https page for the main frame comes back as cancel,
        // since no gesture is passed, while the same address in an embedded frame comes back as
        // allow.
        WebviewDecision next = decideWebviewNavigation(s->kind, main ? WebviewFrame::main : WebviewFrame::sub, url,
                                                       false);
        if (next.action == WebviewAction::allow) {
            return FALSE;
        }
        openOrCancel(*s, decision, next, url);
        return TRUE;
    }
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!newWindow && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    // New-window decisions are of the same WebKit type as navigation decisions, so one cast serves
    // both.
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest *request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char *uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::optional<std::string> url;
    if (uri) {
        url = uri;
    }
    const bool gesture = action && webkit_navigation_action_is_user_gesture(action);
    WebviewDecision next = decideWebviewNavigation(s->kind, newWindow ? WebviewFrame::noTarget : WebviewFrame::unknown,
                                                   url, gesture);
    switch (next.action) {
    // Waiting for the response means letting the load go ahead now; the response branch above sees
    // it again.
    case WebviewAction::decideAtResponse:
    case WebviewAction::allow:
        if (!next.log.empty()) {
            consoleLog(next.log);
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    default:
        // The empty text stands for a missing address, which is always decided as cancel, so it is
        // never passed to openOutside.
        openOrCancel(*s, decision, next, url.value_or(""));
        return TRUE;
    }
}

void onLoadChanged(WebKitWebView *view, WebKitLoadEvent event, WebviewState *s)
{
    const bool php = s->kind == WebviewKind::php;
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        if (php) {
            consoleLog(kPhpTag + std::string("provisional navigation started — ") + uriOrNil(view));
        }
        break;
    case WEBKIT_LOAD_COMMITTED:
        // Reported at commit, when redirects are done and the view's address is that of the page
        // really shown. This holds for both kinds of view.
        if (const char *uri = webkit_web_view_get_uri(view); uri && s->navigatedCallback != 0) {
            FerroElementBridge::sendTextChangeEvent(static_cast<uint32_t>(s->navigatedCallback), s->nodeId, uri);
        }
        break;
    case WEBKIT_LOAD_FINISHED:
        // WebKit also reports a finish after a failed load. The timer id is then already 0 and the
        // second stop does nothing.
        stopLoadTimer(*s);
        if (php) {
            consoleLog(kPhpTag + std::string("did finish — ") + uriOrNil(view));
        }
        break;
    default:
        break;
    }
}

gboolean onLoadFailed(WebKitWebView *, WebKitLoadEvent event, char *, GError *error, WebviewState *s)
{
    stopLoadTimer(*s);
    const std::string what = error ? error->message : "unknown error";
    // A failure after the commit has already replaced the old page. Plain views log only failures
    // before that point.
    if (event == WEBKIT_LOAD_COMMITTED) {
        if (s->kind == WebviewKind::php) {
            consoleLog(kPhpTag + std::string("load failed — ") + what);
        }
    } else {
        consoleLog(tag(*s) + std::string("provisional load failed — ") + what);
    }
    return TRUE; // no error page of WebKit's: the view keeps what it showed
}

void onProcessTerminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, WebviewState *s)
{
    // Our own termination (and a view going away) is no crash to mend.
    if (s->disposing || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        return;
    }
    // The call also counts the reload, so it must be made once per crash and only when a reload
    // will follow.
    if (!s->reloads.allowReload(steadySeconds())) {
        consoleLog(tag(*s) + std::string("content process terminated — not reloaded (") +
                   std::to_string(CrashReloadBudget::kLimit) + " reloads within " +
                   std::to_string(static_cast<int>(CrashReloadBudget::kWindowSeconds)) + " s)");
        return;
    }
    consoleLog(tag(*s) + std::string("content process terminated — reloading"));
    // A crashed view has lost its page (HTML text most of all): the
    // content is loaded again, not the view's history entry.
    if (s->kind == WebviewKind::plain) {
        loadContent(*s);
    } else if (const char *uri = webkit_web_view_get_uri(view); uri && schemeOf(uri) == "php") {
        webkit_web_view_load_uri(view, uri); // where the user had gone
    } else {
        // Reached when the view has no address or was on an about: or data: page. It goes back to
        // the last path the node asked for.
        loadPath(*s, s->lastPath);
    }
}

// An allowed new-window request, such as a plain view's link to https with a new target, arrives
// here. Returning null means that no window is made.
GtkWidget *onCreate(WebKitWebView *, WebKitNavigationAction *, WebviewState *) { return nullptr; }

// ---- making and dropping the view -------------------------------------------------------

void connectSignals(WebviewState &s)
{
    // Each handler receives the state's address as its data, and dropView disconnects them all by
    // that same pointer.
    g_signal_connect(s.view, "decide-policy", G_CALLBACK(onDecidePolicy), &s);
    g_signal_connect(s.view, "load-changed", G_CALLBACK(onLoadChanged), &s);
    g_signal_connect(s.view, "load-failed", G_CALLBACK(onLoadFailed), &s);
    g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(onProcessTerminated), &s);
    g_signal_connect(s.view, "create", G_CALLBACK(onCreate), &s);
}

void makePhpView(WebviewState &s, const FerroUINode &node)
{
    s.runtime = makeAnswerer();
    // This session is borrowed from dataStore(), so it is not unreferenced here, unlike the one
    // makePlainView creates.
    WebKitNetworkSession *session = dataStore();
    s.handler = PHPSchemeHandler::create(webkitCookieStore(session));
    s.handler->setDedicatedRuntime(s.runtime);
    WebKitSettings *settings = webkit_settings_new();
    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    // The context, session and content manager can only be given at construction, hence
    // g_object_new with properties.
    s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", phpContext(), "network-session", session,
                                          "settings", settings, "user-content-manager", manager, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);
    // The handler is tied to the view before loadPath starts the first php: request below.
    servePhpPages(s.view, s.handler);
    // A redirect out of the app loads in this view, where the policy sees it.
    auto weak = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef *ref) {
        g_weak_ref_clear(ref);
        delete ref;
    });
    // A GWeakRef must stay at a fixed address and be cleared before it is freed. It therefore
    // lives on the heap, with a deleter, behind a shared_ptr that the copyable std::function can
    // hold.
    g_weak_ref_init(weak.get(), s.view);
    s.handler->setRedirectHandler([weak](const std::string &url) {
        // Gives a strong reference, or null once the view is gone. The reference is dropped again
        // after the load call.
        if (auto *view = static_cast<WebKitWebView *>(g_weak_ref_get(weak.get()))) {
            webkit_web_view_load_uri(view, url.c_str());
            g_object_unref(view);
        }
    });
    s.handler->setOrphanedExitHandler([](const std::string &) {}); // the app's web view is not ours to move
    if (services().addPageScripts) {
        services().addPageScripts(s.view);
    }
    // Connected before the first load, so that this load too passes onDecidePolicy and is logged.
    connectSignals(s);
    s.lastPath = webviewStartPath(node.props.getString("src"), appStartPath());
    loadPath(s, s.lastPath);
}

void makePlainView(WebviewState &s, const FerroUINode &node)
{
    // Each plain view has its own in-memory session, so it shares no cookies with PHP views or
    // with other plain views.
    WebKitNetworkSession *session = webkit_network_session_new_ephemeral();
    WebKitSettings *settings = webkit_settings_new();
    // This setting strips scripts from the page's markup; it does not turn off the JavaScript
    // engine itself.
    webkit_settings_set_enable_javascript_markup(settings, node.props.getBool("javascript"));
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", phpContext(), "network-session", session,
                                          "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(session); // the view keeps it
    connectSignals(s);
    takeContent(s, node);
    loadContent(s);
}

// Takes the view apart in an order that keeps callbacks away from half-cleared state. Each part is
// tested first, so calling it with no view, or twice, does nothing more.
void dropView(WebviewState &s)
{
    stopLoadTimer(s);
    if (s.runtime) {
        s.runtime->release();
        s.runtime.reset();
    }
    if (s.handler) {
        // servePhpPages was given this handler as well, so dropping our pointer may not destroy
        // it. It is cut off from the released runtime and from the redirect closure first.
        s.handler->setDedicatedRuntime(nullptr);
        s.handler->setRedirectHandler(nullptr);
        s.handler.reset();
    }
    if (s.view) {
        // Disconnected before the stop, or the cancelled load would come back through
        // onLoadFailed.
        g_signal_handlers_disconnect_by_data(s.view, &s);
        webkit_web_view_stop_loading(s.view);
        // The host's reference is the one taken by gtk_widget_set_parent, so unparenting gives it
        // up and s.view must not be used after this.
        gtk_widget_unparent(GTK_WIDGET(s.view));
        s.view = nullptr;
    }
}

void makeView(WebviewState &s, const FerroUINode &node)
{
    // Kind, callback and node id are set before the view is made, because the first load starts
    // inside the make functions and its handlers read them. The caller must have dropped an old
    // view already.
    s.kind = node.props.getBool("php") ? WebviewKind::php : WebviewKind::plain;
    s.fullscreen = node.props.getBool("fullscreen");
    s.navigatedCallback = node.props.getCallbackId("on_navigated");
    s.nodeId = node.id;
    if (s.kind == WebviewKind::php) {
        makePhpView(s, node);
    } else {
        makePlainView(s, node);
    }
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(s.view, &clear);
    // A new widget starts with a floating reference; setting the parent makes the host its owner.
    gtk_widget_set_parent(GTK_WIDGET(s.view), s.host);
}

void applyNode(WebviewState &s, const FerroUINode &node)
{
    const WebviewKind kind = node.props.getBool("php") ? WebviewKind::php : WebviewKind::plain;
    if (!s.view || kind != s.kind || node.props.getBool("fullscreen") != s.fullscreen) {
        // Another kind of view (or the other fullscreen branch): a new one,
        // and for a PHP view a new runtime after the old one is released.
        dropView(s);
        makeView(s, node);
        return;
    }
    if (kind == WebviewKind::php) {
        // Compared with the path last asked for, not with where the user has gone. An update with
        // the same path therefore does not pull the user back from a page they followed a link to.
        std::string path = webviewStartPath(node.props.getString("src"), appStartPath());
        if (path != s.lastPath) {
            s.lastPath = path;
            loadPath(s, path);
        }
    } else {
        std::string signature = webviewContentSignature(node.props.getString("src"), node.props.getString("html"));
        if (signature != s.lastSignature) {
            takeContent(s, node);
            loadContent(s);
        }
    }
    // Refreshed even when nothing is loaded again, so that onLoadChanged reports with the ids of
    // the newest node.
    s.navigatedCallback = node.props.getCallbackId("on_navigated");
    s.nodeId = node.id;
}

} // namespace

} // namespace ferro

// ---- the element's widget: holds the web view and its state ------------------------------

struct FerroWebviewHost {
    // Must stay the first member, since GObject casts between the instance and its parent by
    // address.
    GtkWidget parent_instance;
    // A pointer, because GObject allocates the instance as raw memory and runs no C++ constructors
    // for its members.
    ferro::WebviewState *state;
};

struct FerroWebviewHostClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FerroWebviewHost, ferro_webview_host, GTK_TYPE_WIDGET)

#define FERRO_WEBVIEW_HOST(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), ferro_webview_host_get_type(), FerroWebviewHost))
#define FERRO_IS_WEBVIEW_HOST(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), ferro_webview_host_get_type()))

static void ferro_webview_host_dispose(GObject *object)
{
    ferro::WebviewState &s = *FERRO_WEBVIEW_HOST(object)->state;
    // The runtime lives exactly as long as the widget: its slot is given
    // back here, not when the widget is merely hidden.
    s.disposing = true;
    // GObject may run dispose more than once, which dropView allows for. The child has to be
    // unparented by this point, before GTK finalizes the host.
    ferro::dropView(s);
    G_OBJECT_CLASS(ferro_webview_host_parent_class)->dispose(object);
}

static void ferro_webview_host_finalize(GObject *object)
{
    // Freed here and not in dispose, because the accessors below may still read the state of a
    // widget that is disposed but referenced.
    delete FERRO_WEBVIEW_HOST(object)->state;
    G_OBJECT_CLASS(ferro_webview_host_parent_class)->finalize(object);
}

static void ferro_webview_host_class_init(FerroWebviewHostClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = ferro_webview_host_dispose;
    G_OBJECT_CLASS(klass)->finalize = ferro_webview_host_finalize;
    // The bin layout gives the web view the host's whole area.
    gtk_widget_class_set_layout_manager_type(GTK_WIDGET_CLASS(klass), GTK_TYPE_BIN_LAYOUT);
}

static void ferro_webview_host_init(FerroWebviewHost *self)
{
    self->state = new ferro::WebviewState();
    // makeView needs this link back to the widget to parent the web view.
    self->state->host = GTK_WIDGET(self);
}

namespace ferro {

namespace {

// Holds only the widget pointer. The view and its state belong to the host widget and go with it,
// not with this object.
class WebviewContent final : public NodeContent {
public:
    explicit WebviewContent(const FerroUINode &node)
        : widget_(GTK_WIDGET(g_object_new(ferro_webview_host_get_type(), nullptr)))
    {
        applyNode(*FERRO_WEBVIEW_HOST(widget_)->state, node);
    }
    GtkWidget *widget() override { return widget_; }
    void update(const FerroUINode &node) override { applyNode(*FERRO_WEBVIEW_HOST(widget_)->state, node); }
    // A page has no size of its own: the view takes the frame it is offered.
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override
    {
        // A missing, infinite or NaN side becomes 0, and so does a negative one. An offer of 320
        // by infinity gives 320 by 0.
        auto side = [](const std::optional<double> &offered) {
            return offered && std::isfinite(*offered) ? std::max(0.0, *offered) : 0.0;
        };
        return Size{side(proposal.width), side(proposal.height)};
    }

private:
    GtkWidget *widget_;
};

} // namespace

// Replaces the whole set of hooks. Views already made keep the context, session and runtime they
// were built with.
void setWebviewElementServices(WebviewElementServices next) { services() = std::move(next); }

void setWebviewExternalLauncher(ExternalLauncher next) { launcher() = std::move(next); }

std::unique_ptr<NodeContent> makeWebviewContent(const FerroUINode &node)
{
    return std::make_unique<WebviewContent>(node);
}

// Null for any other widget, and null for a host that has been disposed.
WebKitWebView *webviewElementView(GtkWidget *widget)
{
    return FERRO_IS_WEBVIEW_HOST(widget) ? FERRO_WEBVIEW_HOST(widget)->state->view : nullptr;
}

guint webviewElementLoadTimer(GtkWidget *widget)
{
    return FERRO_IS_WEBVIEW_HOST(widget) ? FERRO_WEBVIEW_HOST(widget)->state->loadTimer : 0;
}

std::shared_ptr<RequestAnswerer> webviewElementRuntime(GtkWidget *widget)
{
    // The copy keeps the answerer object alive for the caller, but dropView still releases it when
    // the view goes.
    return FERRO_IS_WEBVIEW_HOST(widget) ? FERRO_WEBVIEW_HOST(widget)->state->runtime : nullptr;
}

} // namespace ferro
