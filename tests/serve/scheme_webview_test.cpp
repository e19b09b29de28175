// The php scheme handler inside a real WebKitGTK web view, answering from the
// real example Laravel app in the persistent runtime: pages, the session and
// CSRF round trip through the cookie store, redirects, fetched JSON, file
// uploads and assets byte for byte.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <fstream>

#include "dev_server.h"
#include "persistent_runtime.h"
#include "companion_session.h"
#include "remote_forward.h"
#include "url_parts.h"
#include "webview_runtime.h"
#include "webkit_scheme.h"
#include "files.h"
#include "webview_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using serve_test::WebViewHarness;

namespace {

serve_test::App g_app;
WebViewHarness *g_view = nullptr;

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_check()) << "no display";
        std::string error;
        ASSERT_TRUE(serve_test::installAndBoot(g_app, &error)) << error;
        g_view = new WebViewHarness();
    }
    void TearDown() override
    {
        delete g_view;
        serve_test::shutdownRuntime(g_app);
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Environment);

WebViewHarness &view() { return *g_view; }

const char *kHex = "const hex = async (b) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', b)))"
                   ".map(x => x.toString(16).padStart(2, '0')).join('');\n";

std::optional<std::string> cookieValue(const std::string &name)
{
    for (const auto &c : view().cookies()) {
        if (c.name == name && c.domain == "127.0.0.1") {
            return c.value;
        }
    }
    return std::nullopt;
}

} // namespace

TEST(SchemeWebView, HomePageKeepsItsSessionThroughTheCookieStore)
{
    auto first = view().load("php://127.0.0.1/");
    ASSERT_TRUE(first.ok) << first.error;
    json page = view().call("return JSON.stringify({title: document.title, visits: "
                            "document.querySelector('#visits strong').dataset.visits, secure: window.isSecureContext,"
                            "cookie: document.cookie});");
    EXPECT_EQ(page["title"], "Notes");
    EXPECT_EQ(page["visits"], "1");
    EXPECT_EQ(page["secure"], true);
    std::printf("document.cookie on php://127.0.0.1: '%s'\n", page.value("cookie", "").c_str());

    // The session and XSRF cookies are in the store under 127.0.0.1 ...
    EXPECT_TRUE(cookieValue("laravel_session"));
    EXPECT_TRUE(cookieValue("XSRF-TOKEN"));
    // ... and come back with the next load: the same session counts on.
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    EXPECT_EQ(view().call("return JSON.stringify(document.querySelector('#visits strong').dataset.visits);"), "2");
    EXPECT_EQ(view().handler()->activeTaskCount(), 0u);
}

TEST(SchemeWebView, CsrfFormPostFollowsTheRedirectWithTheSession)
{
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    // A real form submission: urlencoded body, the page's _token, a 302 back
    // to the home page followed inside the handler as a GET.
    struct Done {
        bool finished = false;
    } done;
    gulong id = g_signal_connect(view().view(), "load-changed",
                                 G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer d) {
                                     if (e == WEBKIT_LOAD_FINISHED) {
                                         static_cast<Done *>(d)->finished = true;
                                     }
                                 }),
                                 &done);
    view().call("const f = document.getElementById('note-form');"
                "f.title.value = 'Milk + eggs %2B 100% & more'; f.body.value = 'line one';"
                "setTimeout(() => f.submit(), 0); return '\"submitted\"';");
    ASSERT_TRUE(WebViewHarness::spin([&] { return done.finished; }));
    g_signal_handler_disconnect(view().view(), id);
    json after = view().call(
        "return JSON.stringify({url: location.href, status: document.getElementById('status')?.textContent,"
        "first: document.querySelector('#notes li strong')?.textContent});");
    EXPECT_EQ(after["status"], "Note saved.") << after.dump();
    EXPECT_EQ(after["first"], "Milk + eggs %2B 100% & more");
    EXPECT_EQ(after["url"], "php://127.0.0.1/notes");
}

TEST(SchemeWebView, FetchedJsonAndAJsonPostAcceptedWithTheXsrfHeader)
{
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    json notes = view().call(
        "const r = await fetch('/notes.json');"
        "return JSON.stringify({status: r.status, type: r.headers.get('content-type'), body: await r.json()});");
    EXPECT_EQ(notes["status"], 200);
    EXPECT_EQ(notes["type"], "application/json");
    EXPECT_GE(notes["body"]["count"].get<int>(), 0);

    // No token in the page's request: the handler adds X-XSRF-TOKEN from the
    // cookie, as a browser's axios would.
    json ping = view().call(
        "const r = await fetch('/jobs/ping', {method: 'POST', headers: {'Content-Type': 'application/json',"
        "'Accept': 'application/json'}, body: JSON.stringify({tag: 'from-js'})});"
        "return JSON.stringify({status: r.status, body: await r.text()});");
    EXPECT_EQ(ping["status"], 202) << ping.dump();
    EXPECT_EQ(json::parse(ping["body"].get<std::string>(), nullptr, false), json({{"queued", "from-js"}}));
}

TEST(SchemeWebView, FileUploadArrivesByteForByte)
{
    // A file the user picks: the form's file input gets it through the file
    // chooser, and the form posts it as multipart/form-data.
    std::string expected(300000, '\0');
    for (int i = 0; i < 300000; ++i) {
        expected[i] = static_cast<char>(((i * 7 + 3) % 256) & (i % 5 ? 255 : 0));
    }
    fs::path picked = g_app.root / "picked data.bin";
    std::ofstream(picked, std::ios::binary) << expected;
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    static std::string pickedPath;
    pickedPath = picked.string();
    auto choose = +[](WebKitWebView *, WebKitFileChooserRequest *r, gpointer) -> gboolean {
        const char *files[2];
        files[0] = pickedPath.c_str();
        files[1] = nullptr;
        webkit_file_chooser_request_select_files(r, files);
        return TRUE;
    };
    gulong chooser = g_signal_connect(view().view(), "run-file-chooser", G_CALLBACK(choose), nullptr);
    struct Done {
        bool finished = false;
    } done;
    gulong loaded = g_signal_connect(view().view(), "load-changed",
                                     G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer d) {
                                         if (e == WEBKIT_LOAD_FINISHED) {
                                             static_cast<Done *>(d)->finished = true;
                                         }
                                     }),
                                     &done);
    view().call(
        "const f = document.createElement('form'); f.method = 'POST'; f.action = '/upload';"
        "f.enctype = 'multipart/form-data';"
        "f.innerHTML = '<input type=hidden name=_token><input type=text name=note value=\"a note\"><input type=file name=file>';"
        "f._token.value = document.querySelector('meta[name=csrf-token]').content;"
        "document.body.appendChild(f); const input = f.querySelector('input[type=file]');"
        "input.addEventListener('change', () => setTimeout(() => f.submit(), 0)); input.click();"
        "return '\"picking\"';");
    bool finished = WebViewHarness::spin([&] { return done.finished; });
    g_signal_handler_disconnect(view().view(), chooser);
    g_signal_handler_disconnect(view().view(), loaded);
    ASSERT_TRUE(finished);
    json page = view().call("return JSON.stringify(document.body.innerText);");
    json body = json::parse(page.get<std::string>(), nullptr, false);
    ASSERT_TRUE(body.is_object()) << page.dump().substr(0, 600);
    EXPECT_EQ(body["name"], "picked data.bin");
    EXPECT_EQ(body["size"], 300000);
    std::string stored = ferro::test::readFile(g_app.support / "storage/app" / body["path"].get<std::string>());
    EXPECT_EQ(stored.size(), expected.size());
    EXPECT_TRUE(stored == expected);

    // The same file sent by the page's script: FormData through fetch.
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    chooser = g_signal_connect(view().view(), "run-file-chooser", G_CALLBACK(choose), nullptr);
    view().call("const input = document.createElement('input'); input.type = 'file'; document.body.appendChild(input);"
                "window.picked = new Promise(ok => input.addEventListener('change', () => ok(input.files[0])));"
                "input.click(); return '\"picking\"';");
    json sent = view().call(
        "const file = await window.picked; const fd = new FormData(); fd.append('file', file);"
        "const r = await fetch('/upload', {method: 'POST', body: fd, headers: {'Accept': 'application/json'}});"
        "return JSON.stringify({status: r.status, body: await r.text()});");
    g_signal_handler_disconnect(view().view(), chooser);
    ASSERT_EQ(sent["status"], 200) << sent.dump().substr(0, 600);
    EXPECT_EQ(json::parse(sent["body"].get<std::string>())["size"], 300000);
}

TEST(SchemeWebView, BinaryRequestBodiesArriveWhole)
{
    // A fetch body of raw bytes (NULs, invalid UTF-8) as multipart text made
    // by the page: PHP's own parser in the kept-booted runtime reads it.
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    json up = view().call(
        "const enc = new TextEncoder(); const bytes = new Uint8Array(70000);"
        "for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) % 256;"
        "const head = enc.encode('--XyZ\\r\\nContent-Disposition: form-data; name=\"file\"; filename=\"raw.bin\"\\r\\n'"
        "  + 'Content-Type: application/octet-stream\\r\\n\\r\\n');"
        "const tail = enc.encode('\\r\\n--XyZ--\\r\\n');"
        "const all = new Uint8Array(head.length + bytes.length + tail.length);"
        "all.set(head); all.set(bytes, head.length); all.set(tail, head.length + bytes.length);"
        "const r = await fetch('/upload', {method: 'POST', body: all.buffer, headers: {'Accept': 'application/json',"
        "'Content-Type': 'multipart/form-data; boundary=XyZ'}});"
        "return JSON.stringify({status: r.status, body: await r.text()});");
    ASSERT_EQ(up["status"], 200) << up.dump().substr(0, 600);
    json body = json::parse(up["body"].get<std::string>());
    EXPECT_EQ(body["size"], 70000);
    std::string stored = ferro::test::readFile(g_app.support / "storage/app" / body["path"].get<std::string>());
    ASSERT_EQ(stored.size(), 70000u);
    bool same = true;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        same = same && static_cast<unsigned char>(stored[i]) == (i * 13) % 256;
    }
    EXPECT_TRUE(same);
}

TEST(SchemeWebView, AssetsWholeAndByRange)
{
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    const std::string large = ferro::test::readFile(g_app.app / "public/media/large.bin");
    ASSERT_GT(large.size(), 5u * 1024 * 1024);
    const std::string logo = ferro::test::readFile(g_app.app / "public/img/logo.png");

    json image = view().call(
        std::string(kHex) +
        "const img = new Image(); img.src = '/_assets/img/logo.png'; await img.decode();"
        "const r = await fetch('/_assets/img/logo.png');"
        "return JSON.stringify({w: img.naturalWidth, status: r.status, type: r.headers.get('content-type'),"
        "hash: await hex(await r.arrayBuffer())});");
    EXPECT_EQ(image["w"], 32);
    EXPECT_EQ(image["status"], 200);
    EXPECT_EQ(image["type"], "image/png");
    EXPECT_EQ(image["hash"], serve_test::sha256Hex(logo));

    const std::uint64_t size = large.size();
    struct Case {
        std::string range;
        int status;
        std::uint64_t first, length;
        std::string contentRange;
    };
    const std::vector<Case> cases = {
        {"", 200, 0, size, ""},
        {"bytes=0-1", 206, 0, 2, "bytes 0-1/" + std::to_string(size)},
        {"bytes=1000000-2999999", 206, 1000000, 2000000, "bytes 1000000-2999999/" + std::to_string(size)},
        {"bytes=6000000-", 206, 6000000, size - 6000000,
         "bytes 6000000-" + std::to_string(size - 1) + "/" + std::to_string(size)},
        {"bytes=-100", 200, 0, size, ""},
        {"bytes=6291000-9999999", 206, 6291000, size - 6291000,
         "bytes 6291000-" + std::to_string(size - 1) + "/" + std::to_string(size)},
        {"bytes=" + std::to_string(size) + "-", 416, 0, 0, "bytes */" + std::to_string(size)},
    };
    for (const Case &c : cases) {
        json r = view().call(
            std::string(kHex) + "const r = await fetch('/_assets/media/large.bin', {headers: " +
            (c.range.empty() ? "{}" : "{'Range': '" + c.range + "'}") +
            "}); const b = await r.arrayBuffer();"
            "return JSON.stringify({status: r.status, range: r.headers.get('content-range'), length: b.byteLength,"
            "hash: await hex(b)});");
        EXPECT_EQ(r["status"], c.status) << c.range;
        EXPECT_EQ(r["length"], c.length) << c.range;
        EXPECT_EQ(r["hash"], serve_test::sha256Hex(large.substr(c.first, c.length))) << c.range;
        if (c.contentRange.empty()) {
            EXPECT_TRUE(r["range"].is_null()) << c.range;
        } else {
            EXPECT_EQ(r["range"], c.contentRange) << c.range;
        }
    }

    // A path that climbs out of public/ never serves the file: PHP answers.
    json escape = view().call("const r = await fetch('/_assets/css%2F..%2F..%2F.env');"
                              "return JSON.stringify({status: r.status, body: await r.text()});");
    EXPECT_EQ(escape["status"], 404);
    EXPECT_EQ(escape["body"].get<std::string>().find("APP_KEY"), std::string::npos);
}

TEST(SchemeWebView, CookieValuesAreDecodedOnceOnTheWayToPhp)
{
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    // A cookie as PHP sets it: the value percent-encoded ("+" as "%2B").
    bool stored = false;
    ferro::CookieProperties cookie = ferro::parseSetCookieHeader("plain=a%2Bb%3D%3D%20c%2F;path=/");
    view().handler(); // the store is the view's own
    auto store = ferro::webkitCookieStore(webkit_web_view_get_network_session(view().view()));
    store->add(cookie, [&] { stored = true; });
    ASSERT_TRUE(WebViewHarness::spin([&] { return stored; }));
    json seen = view().call("const r = await fetch('/_test/request'); return JSON.stringify(await r.json());");
    EXPECT_EQ(seen["cookie"]["plain"], "a+b== c/");
    // Laravel's own encrypted cookies keep working: the session still counts.
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    int visits = std::stoi(view()
                               .call("return JSON.stringify(document.querySelector('#visits strong').dataset.visits);")
                               .get<std::string>());
    EXPECT_GT(visits, 1);
    // PHP's expiry (with dashes) is kept, so the session outlives a launch.
    EXPECT_TRUE(cookieValue("laravel_session"));
}

TEST(SchemeWebView, InternalAndExternalRedirects)
{
    // A root-relative location goes to the web view to load; a location
    // back at php://127.0.0.1 is followed inside (the form post test).
    view().redirects.clear();
    auto home = view().load("php://127.0.0.1/go-home");
    ASSERT_TRUE(home.ok) << home.error;
    EXPECT_EQ(view().redirects, std::vector<std::string>{"php://127.0.0.1/"});

    view().redirects.clear();
    view().load("php://127.0.0.1/external");
    ASSERT_EQ(view().redirects.size(), 1u);
    EXPECT_EQ(view().redirects[0], "https://example.org/");
    EXPECT_EQ(view().handler()->activeTaskCount(), 0u);
}

// Laravel's own error pages are shown, not dropped for want of a
// Content-Type: a missing route, a wrong method (a real form post) and abort().
TEST(SchemeWebView, LaravelErrorPagesShowInTheView)
{
    struct Case {
        const char *what;
        const char *uri;
        bool post;
        const char *text;
    };
    const Case cases[] = {
        {"missing route", "php://127.0.0.1/no-such-page", false, "Not Found"},
        {"abort(403)", "php://127.0.0.1/forbidden", false, "Forbidden"},
        {"wrong method", "php://127.0.0.1/notes.json", true, "Method Not Allowed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
        if (!c.post) {
            auto page = view().load(c.uri);
            ASSERT_TRUE(page.ok) << page.error;
        } else {
            bool finished = false;
            gulong id = g_signal_connect(view().view(), "load-changed",
                                         G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer d) {
                                             if (e == WEBKIT_LOAD_FINISHED) {
                                                 *static_cast<bool *>(d) = true;
                                             }
                                         }),
                                         &finished);
            view().call(std::string("const f = document.createElement('form'); f.method = 'POST'; f.action = '") +
                        c.uri +
                        "'; document.body.appendChild(f); setTimeout(() => f.submit(), 0); return '\"submitted\"';");
            ASSERT_TRUE(WebViewHarness::spin([&] { return finished; }));
            g_signal_handler_disconnect(view().view(), id);
        }
        json page = view().call(
            "return JSON.stringify({url: location.href, text: document.body ? document.body.textContent : ''});");
        EXPECT_EQ(page["url"], c.uri);
        EXPECT_NE(page["text"].get<std::string>().find(c.text), std::string::npos) << page.dump();
    }
    EXPECT_EQ(view().handler()->activeTaskCount(), 0u);
}

TEST(SchemeWebView, IntlNormalizerAnswers)
{
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    json r = view().call("const r = await fetch('/_test/normalize', {headers: {'Accept': 'application/json'}});"
                         "return JSON.stringify({status: r.status, body: await r.text()});");
    ASSERT_EQ(r["status"], 200) << r.dump();
    json body = json::parse(r["body"].get<std::string>());
    EXPECT_EQ(body["nfc"], "\u00e9");
    EXPECT_EQ(body["slug"], "creme-brulee");
}

TEST(SchemeWebView, CompanionModeServesTheDevServerWithItsSession)
{
    // The same example app under php -S, named "Remote" so its pages tell.
    const fs::path storage = g_app.root / "remote-storage";
    for (const char *d : {"framework/views", "framework/cache", "framework/sessions", "logs", "app"}) {
        fs::create_directories(storage / d);
    }
    const fs::path db = g_app.root / "remote.sqlite";
    fs::copy_file(g_app.support / "database/database.sqlite", db, fs::copy_options::overwrite_existing);
    // Deprecation notices of Laravel 8 under PHP 8.4 would go out before the
    // headers and cost the answer its cookies.
    serve_test::DevServer server(
        {"-d", "display_errors=0", "-t", (g_app.app / "public").string(), (g_app.app / "public/index.php").string()},
        {"APP_NAME=Remote", "APP_KEY=base64:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
         "LARAVEL_STORAGE_PATH=" + storage.string(), "VIEW_COMPILED_PATH=" + (storage / "framework/views").string(),
         "DB_DATABASE=" + db.string(), "APP_SERVICES_CACHE=" + (storage / "framework/cache/services.php").string(),
         "APP_PACKAGES_CACHE=" + (storage / "framework/cache/packages.php").string()});
    ASSERT_TRUE(server.ready());
    ferro::LarkWebViewSession &lark = ferro::LarkWebViewSession::shared();
    lark.setStartAllowed([] { return true; });
    ASSERT_TRUE(lark.start("127.0.0.1", server.port()));

    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    EXPECT_EQ(view().call("return JSON.stringify(document.title);"), "Remote");

    // A form post answered with a 302 and a session cookie by the server:
    // the cookie lands under 127.0.0.1 and the followed GET carries it.
    struct Done {
        bool finished = false;
    } done;
    gulong id = g_signal_connect(view().view(), "load-changed",
                                 G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent e, gpointer d) {
                                     if (e == WEBKIT_LOAD_FINISHED) {
                                         static_cast<Done *>(d)->finished = true;
                                     }
                                 }),
                                 &done);
    view().call("const f = document.getElementById('note-form'); f.title.value = 'remote note';"
                "setTimeout(() => f.submit(), 0); return '\"submitted\"';");
    ASSERT_TRUE(WebViewHarness::spin([&] { return done.finished; }));
    g_signal_handler_disconnect(view().view(), id);
    json after = view().call("return JSON.stringify({status: document.getElementById('status')?.textContent,"
                             "title: document.title});");
    EXPECT_EQ(after["status"], "Note saved.") << after.dump();
    EXPECT_EQ(after["title"], "Remote");

    // A server that stops answering fails the load after the time-out.
    view().handler()->setRemoteTimeout(2);
    server.pause();
    auto silent = view().load("php://127.0.0.1/");
    server.resume();
    view().handler()->setRemoteTimeout(ferro::kRemoteTimeoutSeconds);
    EXPECT_FALSE(silent.ok);
    EXPECT_NE(silent.error.find("did not answer in time"), std::string::npos) << silent.error;

    lark.stop();
    lark.setStartAllowed(nullptr);
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    EXPECT_EQ(view().call("return JSON.stringify(document.title);"), "Notes");
}

TEST(SchemeWebView, AStoppedLoadIsNeverAnsweredAndItsRedirectStillHandsOver)
{
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    auto &runtime = ferro::PersistentPHPRuntime::shared();
    std::vector<std::string> exits;
    view().handler()->setOrphanedExitHandler([&](const std::string &path) { exits.push_back(path); });

    // The PHP queue is held up, so the page load waits for PHP; the view
    // stops it meanwhile.
    std::atomic<bool> release{false};
    runtime.executeOnPHPThreadAsync([&] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    webkit_web_view_load_uri(view().view(), "php://127.0.0.1/go-home");
    ASSERT_TRUE(WebViewHarness::spin([&] { return view().handler()->activeTaskCount() == 1; }));
    // Time for its cookie lookup, so the request waits in the PHP queue (a
    // load stopped before that never reaches PHP at all).
    WebViewHarness::spin([] { return false; }, std::chrono::milliseconds(500));
    webkit_web_view_stop_loading(view().view());
    ASSERT_TRUE(WebViewHarness::spin([&] { return view().handler()->activeTaskCount() == 0; }));

    // A fetch stopped the same way (an aborted request) hands nothing over.
    view().call("window.ctl = new AbortController(); fetch('/go-home', {signal: ctl.signal}).catch(() => {});"
                "return '\"started\"';");
    ASSERT_TRUE(WebViewHarness::spin([&] { return view().handler()->activeTaskCount() == 1; }));
    view().call("ctl.abort(); return '\"aborted\"';");
    ASSERT_TRUE(WebViewHarness::spin([&] { return view().handler()->activeTaskCount() == 0; }));

    release = true;
    // Both answers arrive for loads that are gone: only the page load's 3xx
    // leads anywhere.
    bool drained = false;
    runtime.executeOnPHPThreadAsync([&] { drained = true; });
    ASSERT_TRUE(WebViewHarness::spin([&] { return drained; }));
    WebViewHarness::spin([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(exits, std::vector<std::string>{"/"});
    view().handler()->setOrphanedExitHandler(nullptr);

    // The view works on as before.
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    EXPECT_EQ(view().call("return JSON.stringify(document.title);"), "Notes");
}

TEST(SchemeWebView, OnlyPhpServingViewsOnTheirOwnPagesAreAnswered)
{
    WebKitWebView *mine = view().view();
    // A view of the same context and session that was not marked.
    auto *other = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(mine),
                                               "network-session", webkit_web_view_get_network_session(mine), nullptr));
    g_object_ref_sink(other);
    ASSERT_FALSE(ferro::servesPhpPages(other));
    testing::internal::CaptureStdout();
    auto refused = serve_test::loadInView(other, "php://127.0.0.1/");
    // A remote page on show in our own view: its frame does not reach PHP.
    webkit_web_view_load_html(mine, "<iframe src=\"php://127.0.0.1/_test/request?frame=1\"></iframe>",
                              "https://remote.example/");
    WebViewHarness::spin([&] { return !webkit_web_view_is_loading(mine); });
    std::string out = testing::internal::GetCapturedStdout();
    g_object_unref(other);

    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("php:// refused"), std::string::npos) << refused.error;
    EXPECT_NE(out.find("[Ferrovane] php scheme: refused php://127.0.0.1/ (the view does not serve PHP pages)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[Ferrovane] php scheme: refused php://127.0.0.1/_test/request?frame=1 (the page on show is "
                       "not on php://127.0.0.1)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("[PERSISTENT] --> GET /_test/request"), std::string::npos) << out;

    // The view itself goes on serving its own pages.
    ASSERT_TRUE(view().load("php://127.0.0.1/").ok);
    EXPECT_EQ(view().call("return JSON.stringify(document.title);"), "Notes");
}

TEST(SchemeWebView, ADedicatedRuntimeAnswersEvenInCompanionMode)
{
    auto runtime = ferro::WebviewPHPRuntime::create();
    view().handler()->setDedicatedRuntime(runtime);
    ferro::LarkWebViewSession &lark = ferro::LarkWebViewSession::shared();
    lark.setStartAllowed([] { return true; });
    ASSERT_TRUE(lark.start("127.0.0.1", std::to_string(serve_test::freePort()))); // nobody listens there

    testing::internal::CaptureStdout();
    auto page = view().load("php://127.0.0.1/");
    json title = view().call(
        "const r = await fetch('/notes.json'); return JSON.stringify({title: document.title, status: r.status});");
    std::string out = testing::internal::GetCapturedStdout();
    lark.stop();
    lark.setStartAllowed(nullptr);
    view().handler()->setDedicatedRuntime(nullptr);
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(title, json({{"title", "Notes"}, {"status", 200}}));
    EXPECT_EQ(out.find("[Ferrovane] [PERSISTENT]"), std::string::npos);
    EXPECT_EQ(out.find("LARK-WEBVIEW"), std::string::npos);

    // The slot is given back before the persistent runtime ends.
    runtime->release();
    std::promise<std::string> after;
    runtime->dispatch({"GET", "/", std::nullopt, "", {}}, [&](std::string raw) { after.set_value(raw); });
    EXPECT_EQ(after.get_future().get(), ferro::WebviewPHPRuntime::unavailableResponse);
}

// Last: it ends the persistent runtime for a while.
TEST(SchemeWebView, WithoutThePersistentRuntimeTheClassicRunnerAnswers)
{
    auto &runtime = ferro::PersistentPHPRuntime::shared();
    runtime.executeOnPHPThreadSync([&] { runtime.shutdown(); });
    ASSERT_FALSE(runtime.isBooted());

    testing::internal::CaptureStdout();
    auto page = view().load("php://127.0.0.1/");
    json title = view().call("return JSON.stringify(document.title);");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(title, "Notes");
    EXPECT_NE(out.find("[Ferrovane] [CLASSIC] --> GET /"), std::string::npos);
    EXPECT_NE(out.find("[Ferrovane] [CLASSIC] <-- HTTP/1.1 200 OK ("), std::string::npos);
    EXPECT_EQ(out.find("[Ferrovane] [PERSISTENT]"), std::string::npos);

    // A body with NUL bytes reaches the classic run whole.
    json echo = view().call("const r = await fetch('/_test/request', {method: 'POST', body: 'a=1\\u0000b\\u0000c',"
                            "headers: {'Accept': 'application/json'}});"
                            "return JSON.stringify({status: r.status, body: await r.text()});");
    ASSERT_EQ(echo["status"], 200) << echo.dump();
    EXPECT_EQ(json::parse(echo["body"].get<std::string>())["input"], std::string("a=1\0b\0c", 7));

    bool booted = false;
    runtime.executeOnPHPThreadSync([&] { booted = runtime.boot(); });
    EXPECT_TRUE(booted);
}
