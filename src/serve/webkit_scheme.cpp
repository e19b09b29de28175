#include "webkit_scheme.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "console_log.h"
#include "gobject_ref.h"
#include "php_serving.h"
#include "segment_stream.h"

namespace ferro {

namespace {

GQuark errorDomain() { return g_quark_from_static_string("PHPAppSchemeHandler"); }

// Object data: a view's mark (its own handler, possibly null) and a
// context's handler.
constexpr const char *kServingKey = "ferrovane-php-serving";
constexpr const char *kContextKey = "ferrovane-php-handler";

using HandlerBox = std::shared_ptr<PHPSchemeHandler>;

// Destroy function for both object data keys. It runs when the view or context is finalized or the
// key is set again, and gives up only the box's share of the handler; loads holding their own
// shared_ptr keep it alive.
void deleteBox(gpointer data) { delete static_cast<HandlerBox *>(data); }

// Empty when the request has no headers at all or lacks this one, so callers can tell a missing
// header from an empty one.
std::optional<std::string> headerOf(WebKitURISchemeRequest *request, const char *name)
{
    SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request);
    const char *value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The handler that answers the request, or null (the load has failed).
HandlerBox handlerFor(WebKitURISchemeRequest *request, WebKitWebContext *context)
{
    WebKitWebView *view = webkit_uri_scheme_request_get_web_view(request);
    // Two levels of null count here: no mark means the view does not serve php pages, while a mark
    // whose box holds null means it does, with the context's handler.
    auto *mark = view ? static_cast<HandlerBox *>(g_object_get_data(G_OBJECT(view), kServingKey)) : nullptr;
    PhpLoadFacts facts;
    facts.servingView = mark != nullptr;
    const char *page = view ? webkit_web_view_get_uri(view) : nullptr;
    if (page) {
        facts.pageUrl = page;
    }
    const char *uri = webkit_uri_scheme_request_get_uri(request);
    facts.requestUrl = uri ? uri : "";
    facts.origin = headerOf(request, "Origin");
    facts.referer = headerOf(request, "Referer");
    HandlerBox handler;
    if (mark) {
        // A copy, not a pointer into the box: the handler stays alive for this load even if
        // servePhpPages replaces the mark meanwhile.
        handler = *mark;
        if (!handler) {
            auto *fallback = static_cast<HandlerBox *>(g_object_get_data(G_OBJECT(context), kContextKey));
            handler = fallback ? *fallback : nullptr;
        }
    }
    // The facts are judged even when a handler was found; "no handler" is only the reason left
    // when they raise no objection.
    std::optional<std::string> refusal = phpLoadRefusal(facts);
    if (!refusal && !handler) {
        refusal = "no handler";
    }
    if (refusal) {
        consoleLog("[Ferrovane] php scheme: refused " + facts.requestUrl + " (" + *refusal + ")");
        GError *error = g_error_new(errorDomain(), 403, "php:// refused: %s", refusal->c_str());
        // This finishes the request, so a caller that gets null must return without touching it
        // again.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return nullptr;
    }
    return handler;
}

// ---- cookies ---------------------------------------------------------------------

class WebKitCookieStore final : public CookieStore {
public:
    // The manager lives inside its session: the session is what we keep.
    explicit WebKitCookieStore(WebKitNetworkSession *session) : session_(retainRef(session)) {}

    // 'done' runs later, from the callback, and also after a failed read: the list is then empty
    // and so is the vector, so the caller is not left waiting.
    void getAll(std::function<void(std::vector<StoredCookie>)> done) override
    {
        // A C callback carries one pointer, so the function moves to the heap; the unique_ptr
        // inside the callback takes it back and frees it after the call.
        auto *holder = new std::function<void(std::vector<StoredCookie>)>(std::move(done));
        webkit_cookie_manager_get_all_cookies(
            manager(), nullptr,
            [](GObject *source, GAsyncResult *result, gpointer data) {
                std::unique_ptr<std::function<void(std::vector<StoredCookie>)>> callback(
                    static_cast<std::function<void(std::vector<StoredCookie>)> *>(data));
                GError *error = nullptr;
                GList *list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                                           &error);
                std::vector<StoredCookie> cookies;
                if (error) {
                    consoleLog(std::string("[Ferrovane] cookie store read failed: ") + error->message);
                    g_error_free(error);
                }
                for (GList *item = list; item; item = item->next) {
                    auto *cookie = static_cast<SoupCookie *>(item->data);
                    const char *domain = soup_cookie_get_domain(cookie);
                    cookies.push_back(
                        {soup_cookie_get_name(cookie), soup_cookie_get_value(cookie), domain ? domain : ""});
                }
                // Frees the cookies along with the list nodes. The loop has already copied their
                // texts into StoredCookie strings.
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                (*callback)(std::move(cookies));
            },
            holder);
    }

    // Name and value are dereferenced unchecked, so call this only with properties whose usable()
    // is true. 'done' also runs when storing fails; the failure is only logged.
    void add(const CookieProperties &properties, std::function<void()> done) override
    {
        // A max-age of -1 makes a session cookie, which is what remains when the properties have
        // no expiry.
        SoupCookie *cookie = soup_cookie_new(properties.name->c_str(), properties.value->c_str(),
                                             properties.domain.c_str(), properties.path.c_str(), -1);
        if (properties.expires) {
            // GLib returns null for a time outside the years it can represent; such a cookie stays
            // a session cookie.
            if (GDateTime *when = g_date_time_new_from_unix_utc(*properties.expires)) {
                soup_cookie_set_expires(cookie, when);
                g_date_time_unref(when);
            }
        }
        soup_cookie_set_secure(cookie, properties.secure);
        soup_cookie_set_http_only(cookie, properties.httpOnly);
        auto *holder = new std::function<void()>(std::move(done));
        webkit_cookie_manager_add_cookie(
            manager(), cookie, nullptr,
            [](GObject *source, GAsyncResult *result, gpointer data) {
                std::unique_ptr<std::function<void()>> callback(static_cast<std::function<void()> *>(data));
                GError *error = nullptr;
                if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
                    consoleLog(std::string("[Ferrovane] cookie not stored: ") + (error ? error->message : "unknown"));
                    g_clear_error(&error);
                }
                (*callback)();
            },
            holder);
        soup_cookie_free(cookie);
    }

private:
    WebKitCookieManager *manager() const { return webkit_network_session_get_cookie_manager(session_.get()); }
    GRef<WebKitNetworkSession> session_;
};

// ---- one load ------------------------------------------------------------------------

class WebKitTask final : public SchemeTask {
public:
    // Copies address, method and headers up front, so request() stays usable after the WebKit
    // request is gone. The request itself is held without a reference: a strong one would keep it
    // alive and the weak notification, the sign of a dropped load, would not come.
    WebKitTask(WebKitURISchemeRequest *request, std::weak_ptr<PHPSchemeHandler> handler)
        : request_(request), handler_(std::move(handler))
    {
        const char *uri = webkit_uri_scheme_request_get_uri(request);
        incoming_.url = uri ? uri : "";
        if (const char *method = webkit_uri_scheme_request_get_http_method(request)) {
            incoming_.method = std::string(method);
        }
        if (SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                headers,
                [](const char *name, const char *value, gpointer data) {
                    static_cast<HeaderList *>(data)->emplace_back(name, value);
                },
                &incoming_.headers);
        }
        WebKitWebView *view = webkit_uri_scheme_request_get_web_view(request);
        const char *viewUri = view ? webkit_web_view_get_uri(view) : nullptr;
        // Taken as a main frame load when the request's address equals the view's current one. A
        // view without an address gives false.
        mainFrame_ = viewUri && incoming_.url == viewUri;
        if (viewUri) {
            addRefererOfPage(viewUri);
        }
        g_object_weak_ref(G_OBJECT(request_), onRequestGone, this);
    }

    // An unanswered task must withdraw its weak reference, or the request would later call
    // onRequestGone with a freed task. After take() or onRequestGone request_ is null and nothing
    // is left to withdraw.
    ~WebKitTask() override
    {
        if (request_) {
            g_object_weak_unref(G_OBJECT(request_), onRequestGone, this);
        }
    }

    // A request names the app's page that made it, as a browser does within
    // its origin (WebKit sends no Referer to a custom scheme): a native
    // screen a page's link opened goes back to that page. The view's address
    // is the page's until a navigation away from it commits.
    void addRefererOfPage(std::string_view page)
    {
        for (const auto &[name, value] : incoming_.headers) {
            if (g_ascii_strcasecmp(name.c_str(), "Referer") == 0) {
                return;
            }
        }
        if (page.starts_with("php://127.0.0.1/") && incoming_.url != page) {
            incoming_.headers.emplace_back("Referer", std::string(page));
        }
    }

    WebKitURISchemeRequest *webkitRequest() const { return request_; }
    // Meant for the time before startTask, as the handler reads the body through request().
    void setBody(std::optional<std::string> body) { incoming_.body = std::move(body); }
    bool alive() const { return request_ != nullptr; }

    const IncomingRequest &request() const override { return incoming_; }
    bool isMainFrameNavigation() const override { return mainFrame_; }
    std::string description() const override { return incoming_.method.value_or("GET") + " " + incoming_.url; }

    // Finishes the request with a file segment or an in-memory body. Does nothing but clean up
    // when the request was already answered or dropped.
    void respond(SchemeResponse response) override
    {
        GRef<WebKitURISchemeRequest> request = take();
        if (!request) {
            // The descriptor arrives open with the response, and with no stream to hand it to it
            // would leak.
            if (response.file) {
                ::close(response.file->fd);
            }
            return;
        }
        GInputStream *stream;
        gint64 length;
        if (response.file) {
            stream = newSegmentStream(response.file->fd, response.file->offset, response.file->length);
            length = static_cast<gint64>(response.file->length);
        } else {
            // The length is read before the body is moved away; afterwards the moved-from string
            // no longer tells it.
            length = static_cast<gint64>(response.body.size());
            // The body is not copied: GBytes points into this heap string, and the free function
            // deletes the string when the last reference to the bytes goes.
            auto *bytes = new std::string(std::move(response.body));
            GBytes *data = g_bytes_new_with_free_func(
                bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string *>(p); }, bytes);
            stream = g_memory_input_stream_new_from_bytes(data);
            g_bytes_unref(data);
        }
        WebKitURISchemeResponse *answer = webkit_uri_scheme_response_new(stream, length);
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
        SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto &[name, value] : response.headers) {
            // A header whose name or value fails the check is left out alone; the rest of the
            // answer still goes.
            if (!isSafeHeaderText(name) || !isSafeHeaderText(value)) {
                continue;
            }
            // WebKit takes the MIME type from the response object, so the content type is set
            // there as well as among the headers.
            if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) {
                webkit_uri_scheme_response_set_content_type(answer, value.c_str());
            }
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        // The answer takes ownership of the headers, which is why they are not released here,
        // unlike the stream and the answer.
        webkit_uri_scheme_response_set_http_headers(answer, headers);
        webkit_uri_scheme_request_finish_with_response(request.get(), answer);
        g_object_unref(answer);
    }

    // Ends the load with the handler's own code and description. Like respond, it does nothing
    // once the request is taken or gone.
    void fail(const ServeError &error) override
    {
        GRef<WebKitURISchemeRequest> request = take();
        if (!request) {
            return;
        }
        GError *gerror = g_error_new_literal(errorDomain(), error.code, error.description.c_str());
        webkit_uri_scheme_request_finish_error(request.get(), gerror);
        g_error_free(gerror);
    }

private:
    // The request with a reference of ours for the answer; the weak
    // reference goes first, so finishing does not read as a stop.
    GRef<WebKitURISchemeRequest> take()
    {
        // Already answered or dropped: the empty reference is what makes a second respond or fail
        // harmless.
        if (!request_) {
            return {};
        }
        GRef<WebKitURISchemeRequest> request = retainRef(request_);
        g_object_weak_unref(G_OBJECT(request_), onRequestGone, this);
        request_ = nullptr;
        return request;
    }

    // Runs while the request is being finalized, when GObject has already dropped the weak
    // reference. request_ is cleared before stop, so neither an answer given during stop nor the
    // destructor touches the dying request.
    static void onRequestGone(gpointer data, GObject *)
    {
        auto *self = static_cast<WebKitTask *>(data);
        self->request_ = nullptr;
        if (auto handler = self->handler_.lock()) {
            handler->stop(self);
        }
    }

    WebKitURISchemeRequest *request_;
    // Weak, so a task does not keep its handler alive; once the handler is gone there is nobody to
    // tell of a stop.
    std::weak_ptr<PHPSchemeHandler> handler_;
    IncomingRequest incoming_;
    bool mainFrame_ = false;
};

// Keeps both alive while the body is read: the task has only a weak reference to its handler, and
// the handler does not get the task before start.
struct BodyRead {
    std::shared_ptr<WebKitTask> task;
    std::shared_ptr<PHPSchemeHandler> handler;
};

void startTask(const std::shared_ptr<PHPSchemeHandler> &handler, const std::shared_ptr<WebKitTask> &task)
{
    if (!task->alive()) {
        return; // dropped while its body was read
    }
    handler->start(task);
}

void onSchemeRequest(WebKitURISchemeRequest *request, gpointer data)
{
    HandlerBox handler = handlerFor(request, static_cast<WebKitWebContext *>(data));
    if (!handler) {
        return;
    }
    auto task = std::make_shared<WebKitTask>(request, handler);
    GInputStream *body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        startTask(handler, task);
        return;
    }
    // The body is read without blocking the main thread; the load starts
    // once it is whole.
    GOutputStream *sink = g_memory_output_stream_new_resizable();
    auto *read = new BodyRead{task, handler};
    g_output_stream_splice_async(
        sink, body,
        static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                              G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer user) {
            std::unique_ptr<BodyRead> finished(static_cast<BodyRead *>(user));
            GError *error = nullptr;
            // An unreadable body and an empty one both leave the body unset, and the load starts
            // all the same.
            gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
            if (n < 0) {
                consoleLog(std::string("[Ferrovane] request body unreadable: ") + (error ? error->message : "unknown"));
                g_clear_error(&error);
            } else if (n > 0) {
                auto *memory = G_MEMORY_OUTPUT_STREAM(source);
                const char *bytes = static_cast<const char *>(g_memory_output_stream_get_data(memory));
                // Built with an explicit size, so NUL bytes in an upload survive.
                finished->task->setBody(std::string(bytes, g_memory_output_stream_get_data_size(memory)));
            }
            // Drops the sink's creation reference, after its bytes were copied into the task.
            g_object_unref(source);
            startTask(finished->handler, finished->task);
        },
        read);
    // The running splice holds its own reference to the body, so ours can go at once.
    g_object_unref(body);
}

} // namespace

std::shared_ptr<CookieStore> webkitCookieStore(WebKitNetworkSession *session)
{
    return std::make_shared<WebKitCookieStore>(session);
}

// The callback looks the handler up again on each load, so replacing the box is enough to switch
// handlers; loads already running keep the old one.
void registerPhpScheme(WebKitWebContext *context, std::shared_ptr<PHPSchemeHandler> handler)
{
    // Must be read before the next line sets the key, or the scheme would seem registered on the
    // first call too.
    const bool registered = g_object_get_data(G_OBJECT(context), kContextKey) != nullptr;
    g_object_set_data_full(G_OBJECT(context), kContextKey, new HandlerBox(std::move(handler)), deleteBox);
    if (registered) {
        return;
    }
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "php");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "php");
    // The context owns the registration, so it is the context (not a
    // reference) the callback gets.
    webkit_web_context_register_uri_scheme(context, "php", onSchemeRequest, context, nullptr);
}

void servePhpPages(WebKitWebView *view, std::shared_ptr<PHPSchemeHandler> handler)
{
    // A box is stored even for a null handler, since its presence is the mark that servesPhpPages
    // and handlerFor test. Calling again replaces the handler.
    g_object_set_data_full(G_OBJECT(view), kServingKey, new HandlerBox(std::move(handler)), deleteBox);
}

bool servesPhpPages(WebKitWebView *view) { return g_object_get_data(G_OBJECT(view), kServingKey) != nullptr; }

} // namespace ferro
