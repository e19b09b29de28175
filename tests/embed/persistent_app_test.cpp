// The persistent runtime with the real example Laravel app: boot on the PHP
// thread, requests through the dispatch template, artisan, fatal errors,
// sessions that never mix, shutdown and boot again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "context_slots.h"
#include "example_app_files.h"
#include "files.h"
#include "malloc_text.h"
#include "persistent_thread.h"

namespace fs = std::filesystem;

namespace {

// The headers are a multimap because a response sends one set-cookie line for each cookie. A
// status of 0 means that no HTTP/1.1 status line was found.
struct Response {
    int status = 0;
    std::string statusLine;
    std::multimap<std::string, std::string> headers;
    std::string body;
    bool hasBlankLine = false;
};

Response parse(const std::string &raw)
{
    Response r;
    // The first blank line ends the head, so later ones stay in the body. Without one, the whole
    // text counts as head and the body is empty.
    std::size_t split = raw.find("\r\n\r\n");
    r.hasBlankLine = split != std::string::npos;
    std::string head = raw.substr(0, split);
    r.body = r.hasBlankLine ? raw.substr(split + 4) : std::string();
    std::size_t eol = head.find("\r\n");
    r.statusLine = head.substr(0, eol);
    if (r.statusLine.rfind("HTTP/1.1 ", 0) == 0) {
        // "HTTP/1.1 " is 9 characters long, and atoi stops at the space after the number: "200 OK"
        // gives 200.
        r.status = std::atoi(r.statusLine.c_str() + 9);
    }
    // eol is the line end in front of the next header. In "S\r\nA: 1\r\nB: 2" it moves from 1 to 7
    // and then to npos, which still lets B, the last line, be read before the loop ends.
    while (eol != std::string::npos) {
        std::size_t start = eol + 2;
        eol = head.find("\r\n", start);
        std::string line = head.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
        std::size_t colon = line.find(": ");
        // A line with no colon and space is skipped. Names keep the case they were sent in, so
        // lookups must use that exact spelling.
        if (colon != std::string::npos) {
            r.headers.emplace(line.substr(0, colon), line.substr(colon + 2));
        }
    }
    return r;
}

// The cookie jar of one client: name=value pairs from Set-Cookie lines.
struct Client {
    // Keyed by name, so a cookie that is set again replaces its older value.
    std::map<std::string, std::string> cookies;

    std::string cookieHeader() const
    {
        std::string out;
        for (const auto &[k, v] : cookies) {
            // The cookies a=1 and b=2 give "a=1; b=2"; the separator is left out in front of the
            // first pair.
            out += (out.empty() ? "" : "; ") + k + "=" + v;
        }
        return out;
    }
    void take(const Response &r)
    {
        auto range = r.headers.equal_range("set-cookie");
        for (auto it = range.first; it != range.second; ++it) {
            // Attributes such as the path follow the first semicolon and are cut. The split below
            // is at the first equals sign, so a value may contain more of them.
            std::string pair = it->second.substr(0, it->second.find(';'));
            std::size_t eq = pair.find('=');
            cookies[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
    }
};

// Both paths are filled in by AppEnvironment::SetUp, so they are empty until then and must not be
// used by static initialisers.
fs::path g_root;
fs::path g_app;

// Sends one request through the persistent runtime. With a client, its cookies go out and the
// response's cookies come back into the jar, which carries a session from call to call; with null,
// the request has no cookies.
Response request(Client *client, const std::string &method, const std::string &uri, const std::string &body = "",
                 std::vector<ferro_header> headers = {})
{
    std::string script = (g_app / "vendor/ferrovane/mobile/bootstrap/ios/ferro.php").string();
    std::string cookie = client ? client->cookieHeader() : "";
    // The type goes into a field of its own and also stays among the headers. The name is compared
    // with its case, and the last match wins.
    std::string contentType;
    for (const auto &h : headers) {
        if (std::string(h.name) == "Content-Type") {
            contentType = h.value;
        }
    }
    // The struct only points into these local strings and the vector, so they must all live until
    // the dispatch returns.
    ferro_dispatch_request req{};
    req.method = method.c_str();
    req.uri = uri.c_str();
    req.body = body.empty() ? nullptr : body.data();
    req.body_length = body.size();
    req.script_filename = script.c_str();
    req.cookie = cookie.c_str();
    req.content_type = contentType.c_str();
    req.headers = headers.data();
    req.header_count = headers.size();
    std::size_t length = 0;
    ferro::MallocText raw(persistent_php_dispatch_ex(&req, &length));
    EXPECT_NE(raw, nullptr);
    // A null answer is reported above and then parsed as an empty text, so the caller sees status
    // 0 and no null pointer is read.
    Response r = parse(raw ? std::string(raw.get(), length) : std::string());
    if (client) {
        client->take(r);
    }
    return r;
}

std::string artisan(const std::string &command)
{
    ferro::MallocText out(persistent_php_artisan(command.c_str()));
    return out ? std::string(out.get()) : std::string();
}

std::string csrfToken(const std::string &html)
{
    std::smatch m;
    // The group takes what stands between the quotes of the hidden field's value; a page without
    // the field gives an empty string.
    std::regex re("name=\"_token\" value=\"([^\"]+)\"");
    return std::regex_search(html, m, re) ? m[1].str() : std::string();
}

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_root = ferro::test::freshSandbox("ferro-app-test");
        g_app = g_root / "Documents/app";
        std::string error;
        ASSERT_TRUE(ferro::test::bootEmbeddedExampleApp(g_root, &error)) << error;
        ASSERT_EQ(persistent_php_is_booted(), 1);
    }
    void TearDown() override
    {
        // The runtime ends before its directory is removed, since it runs the app's PHP files from
        // there.
        persistent_php_shutdown();
        fs::remove_all(g_root);
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

TEST(PersistentApp, HomePageIsARawHttpResponse)
{
    Client client;
    Response r = request(&client, "GET", "/");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(r.hasBlankLine);
    ASSERT_EQ(r.headers.count("content-type"), 1u);
    EXPECT_NE(r.headers.find("content-type")->second.find("text/html"), std::string::npos);
    EXPECT_GE(r.headers.count("set-cookie"), 2u) << "session and XSRF-TOKEN cookies, one line each";
    EXPECT_TRUE(client.cookies.count("XSRF-TOKEN"));
    EXPECT_FALSE(csrfToken(r.body).empty()) << r.body.substr(0, 400);
    EXPECT_NE(r.body.find("</html>"), std::string::npos);
}

TEST(PersistentApp, SessionsOfTwoClientsNeverMix)
{
    Client a, b;
    std::string tokenA = csrfToken(request(&a, "GET", "/").body);
    std::string tokenB = csrfToken(request(&b, "GET", "/").body);
    ASSERT_FALSE(tokenA.empty());
    ASSERT_FALSE(tokenB.empty());
    EXPECT_NE(tokenA, tokenB);
    // The clients take turns on one runtime, so session state left over from one request would
    // show up as a wrong token in the next.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(csrfToken(request(&a, "GET", "/").body), tokenA);
        EXPECT_EQ(csrfToken(request(&b, "GET", "/").body), tokenB);
        // A client with no cookie always starts a fresh session.
        std::string fresh = csrfToken(request(nullptr, "GET", "/").body);
        EXPECT_NE(fresh, tokenA);
        EXPECT_NE(fresh, tokenB);
    }
}

TEST(PersistentApp, CsrfProtectedFormPostRedirects)
{
    Client client;
    // The GET is needed for two things: the token in the page, and the session cookie in the jar
    // that the token belongs to.
    std::string token = csrfToken(request(&client, "GET", "/").body);
    std::vector<ferro_header> form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // In a form body a plus sign stands for a space, so the note is later looked for as "From the
    // test".
    Response ok = request(&client, "POST", "/notes", "_token=" + token + "&title=From+the+test", form);
    EXPECT_EQ(ok.status, 302) << ok.body.substr(0, 300);
    // The session is the same valid one and only the token is wrong. 419 is Laravel's status for a
    // CSRF mismatch.
    Response denied = request(&client, "POST", "/notes", "_token=wrong&title=x", form);
    EXPECT_EQ(denied.status, 419);
    Response json = request(&client, "GET", "/api/notes");
    EXPECT_EQ(json.status, 200);
    EXPECT_NE(json.body.find("From the test"), std::string::npos) << json.body;
}

TEST(PersistentApp, QueryStringAndQuotesReachPhpUnchanged)
{
    // The C++ escape yields one backslash, so the query is x='a\b': characters that would end or
    // change a PHP string literal if copied in as they are.
    Response r = request(nullptr, "GET", "/api/notes?x='a\\b'");
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
}

TEST(PersistentApp, ArtisanCommandsReturnTheirOutput)
{
    std::string out = artisan("notes:count");
    // Any digit will do, because the number of notes depends on which tests ran before.
    EXPECT_NE(out.find_first_of("0123456789"), std::string::npos) << out;
    std::string missing = artisan("no:such-command");
    EXPECT_NE(missing.find("does not exist"), std::string::npos) << missing;
}

TEST(PersistentApp, ShutdownThenBootServesAgain)
{
    // Leaves the runtime booted again at the end, the state that AppEnvironment set up and that
    // later tests may count on.
    persistent_php_shutdown();
    EXPECT_EQ(persistent_php_is_booted(), 0);
    Response canned = request(nullptr, "GET", "/");
    EXPECT_EQ(canned.status, 500);
    EXPECT_EQ(canned.body, "Not booted.");
    std::string boot = (g_app / "vendor/ferrovane/mobile/bootstrap/ios/persistent.php").string();
    ASSERT_EQ(persistent_php_boot(boot.c_str()), 0) << persistent_php_boot_error();
    EXPECT_EQ(request(nullptr, "GET", "/").status, 200);
}

// A request that comes in while its slot is being stopped on another thread
// gets an answer (the page, or "not booted"), and the stop ends too: the two
// never wait for each other's answer.
TEST(ContextSlots, ARequestRacingItsSlotsStopIsAnsweredAndTheStopEnds)
{
    std::string boot = (g_app / "vendor/ferrovane/mobile/bootstrap/ios/persistent.php").string();
    std::string script = (g_app / "vendor/ferrovane/mobile/bootstrap/ios/ferro.php").string();
    // A round that has not ended in a minute has hung: end the process
    // rather than wait for ctest's limit.
    std::atomic<int> roundsDone{0};
    std::atomic<bool> allDone{false};
    // The 60 seconds start anew whenever a round ends, so they limit a single round and not the
    // whole test. The counters are atomic because this thread reads them while the rounds run.
    std::thread watchdog([&] {
        int seen = 0;
        auto since = std::chrono::steady_clock::now();
        while (!allDone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (roundsDone != seen) {
                seen = roundsDone;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(60)) {
                std::fprintf(stderr, "round %d of the stop race hung\n", seen);
                // _exit skips static destructors and atexit handlers, which might themselves wait
                // for the hung threads.
                _exit(1);
            }
        }
    });
    // A lambda, so that a failed ASSERT leaves only the rounds: allDone is still set and the
    // watchdog joined. Returning from the test with a joinable thread would terminate the process.
    auto rounds = [&] {
        for (int round = 0; round < 8; ++round, ++roundsDone) {
            int handle = webview_php_start(boot.c_str());
            ASSERT_GE(handle, 0);
            std::thread stopper([handle, round] {
                // The delay grows from 0 to 35 ms over the eight rounds, so the stop lands at
                // different points of a request.
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
                webview_php_stop(handle);
            });
            std::vector<std::string> statusLines;
            // Until the stop shows: a count of requests would run out first
            // when requests are fast; a stop that never lands is the
            // watchdog's to catch.
            for (;;) {
                ferro_dispatch_request req{};
                req.method = "GET";
                req.uri = "/api/notes";
                req.script_filename = script.c_str();
                std::size_t length = 0;
                ferro::MallocText raw(webview_php_request_ex(handle, &req, &length));
                std::string text = raw ? std::string(raw.get(), length) : std::string("<null>");
                statusLines.push_back(text.substr(0, text.find("\r\n")));
                // The only way out of the loop, so the last status line is the refusal. In an
                // early round it may also be the first.
                if (statusLines.back() == "HTTP/1.1 503 Service Unavailable") {
                    EXPECT_NE(text.find("Webview runtime not booted."), std::string::npos) << text;
                    break;
                }
            }
            stopper.join();
            EXPECT_EQ(statusLines.back(), "HTTP/1.1 503 Service Unavailable") << "the stop took effect";
            // Stops one short of the end, because the last line is the refusal checked above; with
            // a single entry the loop does not run.
            for (std::size_t i = 0; i + 1 < statusLines.size(); ++i) {
                EXPECT_EQ(statusLines[i], "HTTP/1.1 200 OK") << "round " << round << ", request " << i;
            }
        }
    };
    rounds();
    // Must be set before the join, since the watchdog leaves its loop only on this flag.
    allDone = true;
    watchdog.join();
}

} // namespace
