// The event channel once the web view exists, with a real WebKitGTK page:
// each event reaches the page as the DOM event "ferro-event", is POSTed to
// "/_ferro/api/events" through the php scheme, and reaches PHP as a named
// element event. Event names and payloads that try to break out of the
// script stay plain data.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "embed_layer.h"
#include "laravel_bridge.h"
#include "php_engine.h"
#include "main_loop.h"
#include "pixels.h"

using namespace bridgetest;

namespace {

std::string php(const std::string &code) { return ferro::test::evalPhp(code, "bridge_webview_test"); }

using ferro::test::spinUntil;

// One POST as serveScheme received it. Header names are stored in lower case, so lookups must use
// lower-case keys.
struct Post {
    std::string method, path, body;
    std::map<std::string, std::string> headers;
};
std::vector<Post> g_posts;

// The listeners are added while the page is parsed, so they are in place before its load finishes.
// The document listener keeps each detail; the window one only counts, and it fires only for
// events that bubble.
const char *kPage = R"(<!doctype html><html><body><script>
window.got = []; window.gotOnWindow = 0;
document.addEventListener('ferro-event', function (e) { window.got.push(e.detail); });
window.addEventListener('ferro-event', function () { window.gotOnWindow++; });
</script></body></html>)";

// The page's origin, php://127.0.0.1, served here: the page itself and the
// event endpoint, which records what it receives.
void serveScheme(WebKitURISchemeRequest *request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string method = webkit_uri_scheme_request_get_http_method(request);
    std::string body;
    if (method == "POST") {
        Post post{method, path, "", {}};
        if (GInputStream *in = webkit_uri_scheme_request_get_http_body(request)) {
            char buf[4096];
            gssize n;
            // A read gives at most 4096 bytes, so a 5000-byte body takes at least two passes. Zero
            // marks the end and a negative value an error; both stop the loop and keep what has
            // been read.
            while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0) {
                post.body.append(buf, static_cast<std::size_t>(n));
            }
            g_object_unref(in);
        }
        SoupMessageHeaders *headers = webkit_uri_scheme_request_get_http_headers(request);
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char *name, *value;
        while (soup_message_headers_iter_next(&it, &name, &value)) {
            // HTTP header names are case-insensitive, so "Content-Type" and "content-type" must
            // land on the same key. If a name repeats, the last value stays.
            gchar *lower = g_ascii_strdown(name, -1);
            post.headers[lower] = value;
            g_free(lower);
        }
        g_posts.push_back(post);
        body = "{\"ok\":true}";
    } else {
        body = kPage;
    }
    // The stream gets its own copy of the body and frees it with g_free, because WebKit may read
    // it after this function has returned and 'body' is gone.
    GInputStream *stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()), static_cast<gssize>(body.size()),
                                                               g_free);
    WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_content_type(response, method == "POST" ? "application/json" : "text/html");
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Turns WebKit's asynchronous evaluation into a plain call by running the main loop until the
// callback has stored the text. A script that throws gives "<error ...>", which matches none of
// the values the test expects.
std::string evaluate(WebKitWebView *view, const std::string &script)
{
    struct Result {
        bool done = false;
        std::string text;
    } result;
    // The -1 says that the script is null-terminated, and the null world name picks the page's own
    // script world, where window.got lives.
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject *source, GAsyncResult *res, gpointer data) {
            auto *r = static_cast<Result *>(data);
            GError *error = nullptr;
            JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (value) {
                char *s = jsc_value_to_string(value);
                r->text = s;
                g_free(s);
                g_object_unref(value);
            } else {
                r->text = std::string("<error ") + (error ? error->message : "") + ">";
                g_clear_error(&error);
            }
            r->done = true;
        },
        &result);
    spinUntil([&] { return result.done; });
    return result.text;
}

// What the web view host does: runs the bridge's script in its page.
class PageOfView : public ferro::PageEventSink {
public:
    // Keeps the pointer without taking a reference, so the view must outlive every script run
    // through it.
    explicit PageOfView(WebKitWebView *view) : view_(view) {}
    bool runPageScript(const std::string &script) override
    {
        // No callback is given: true means that the script was handed to WebKit, not that it ran.
        // The test learns that from window.got.
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        return true;
    }

private:
    WebKitWebView *view_;
};

TEST(WebViewDelivery, EventsReachThePageTheEndpointAndPhp)
{
    ASSERT_EQ(test_engine_start(), 0);
    ASSERT_EQ(php("echo ferrovane_element_init() ? 'ok' : 'no';"), "ok");
    gtk_init();

    WebKitWebContext *context = webkit_web_context_get_default();
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    // The scheme is made secure and CORS-enabled and given its handler before the first load, so
    // that the page comes from serveScheme and can send requests to its own php origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, "php");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "php");
    webkit_web_context_register_uri_scheme(context, "php", serveScheme, nullptr, nullptr);

    GtkWidget *window = gtk_window_new();
    auto *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) {
                             *static_cast<bool *>(flag) = true;
                         }
                     }),
                     &loaded);
    webkit_web_view_load_uri(view, "php://127.0.0.1/");
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    ASSERT_EQ(evaluate(view, "JSON.stringify(window.got)"), "[]");

    auto page = std::make_shared<PageOfView>(view);
    // Delivery switches to the page only now, with the listeners present; a script run earlier
    // would find nobody listening.
    ferro::LaravelBridge::shared().useWebViewDelivery(page);
    // Texts that would end the script or the string if they were spliced in.
    const std::string hostile = "\"});window.pwned=1;//\\' </script>\xe2\x80\xa8 end";
    struct Sent {
        std::string event;
        json payload;
    };
    const std::vector<Sent> sent = {
        {"Ferro\\Mobile\\Events\\Alert\\ButtonPressed", {{"index", 1}, {"label", "Délete"}, {"id", nullptr}}},
        {"App\\Events\\" + hostile, {{"text", hostile}, {"nested", {{"list", {1, 2.5, false}}}}}},
        {"Ferro\\Mobile\\Events\\Motion\\ShakeDetected", json::object()},
    };
    php("ferrovane_element_reset();");
    for (const auto &s : sent) {
        ferro::LaravelBridge::shared().send(s.event, s.payload);
    }
    // POSTs and DOM events both arrive asynchronously, so the test waits for both. The page is
    // asked only once all three POSTs are in, because && stops at the first false.
    ASSERT_TRUE(spinUntil([&] {
        return g_posts.size() == sent.size() &&
               evaluate(view, "String(window.got.length)") == std::to_string(sent.size());
    })) << "posts "
        << g_posts.size() << ", page " << evaluate(view, "JSON.stringify(window.got)");

    json got = json::parse(evaluate(view, "JSON.stringify(window.got)"));
    EXPECT_EQ(evaluate(view, "String(window.gotOnWindow)"), std::to_string(sent.size()))
        << "the event bubbles to window";
    // If the hostile text ran as code, its assignment would make this "number".
    EXPECT_EQ(evaluate(view, "typeof window.pwned"), "undefined");
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].event);
        const json detail = {{"event", sent[i].event}, {"payload", sent[i].payload}};
        EXPECT_EQ(got[i], detail);
        // Not const, because operator[] on the headers map inserts a missing name with an empty
        // value; the comparison then fails and the test goes on. Pairing by index also holds the
        // POSTs to the order of sending.
        Post &post = g_posts[i];
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.path, "/_ferro/api/events");
        EXPECT_EQ(post.headers["content-type"], "application/json");
        EXPECT_EQ(post.headers["x-requested-with"], "XMLHttpRequest");
        // With exceptions off, a malformed body parses to a discarded value, which does not equal
        // detail, so the test reports the raw body instead of throwing.
        EXPECT_EQ(json::parse(post.body, nullptr, false), detail) << post.body;
    }
    // And PHP's element queue has each event once, in order.
    std::string events = php(
        "$out = [];"
        "while (($e = ferrovane_element_wait_event(0)) !== null) $out[] = [$e['event'], $e['payload']];"
        "echo json_encode($out);");
    json queued = json::parse(events);
    ASSERT_EQ(queued.size(), sent.size()) << events;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(queued[i][0], sent[i].event);
        // PHP decodes an empty object as an empty array.
        EXPECT_EQ(queued[i][1], sent[i].payload.empty() ? json::array() : sent[i].payload);
    }

    // Delivery leaves the web view before the window is destroyed, because the pointer in
    // PageOfView does not keep the view alive.
    ferro::LaravelBridge::shared().localSend = &ferro::LaravelBridge::defaultDelivery;
    gtk_window_destroy(GTK_WINDOW(window));
    spinUntil([] { return false; }, std::chrono::seconds(0));
    test_engine_stop();
}

} // namespace
