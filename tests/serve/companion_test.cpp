// Companion forwarding against a real development server on loopback (php -S
// of our own PHP build): what the server receives, how its answer comes
// back as raw response text, its cookies, redirects and time-outs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

#include "dev_server.h"
#include "companion_session.h"
#include "remote_forward.h"

using namespace ferro;
using nlohmann::json;

namespace {

// The tests share one server process, started before the first of them and stopped after the last.
// They send requests through forward(), or call forwardToRemote() directly where a failure is
// expected.
class Companion : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The constructor returns once the port accepts connections or its waiting time is over,
        // so a test can still meet a server that isn't ready.
        server = new serve_test::DevServer({FERRO_TEST_FIXTURES "/fixtures/dev_server.php"});
    }
    static void TearDownTestSuite() { delete server; }

    static RemoteAnswer forward(RequestData request, long timeout = kRemoteTimeoutSeconds)
    {
        auto result = forwardToRemote(request, "127.0.0.1", server->port(), timeout);
        // A fatal assertion can't be used in a function that returns a value. The failure is
        // recorded with the error's description, and an empty answer lets the caller carry on to
        // its own checks.
        EXPECT_TRUE(std::holds_alternative<RemoteAnswer>(result))
            << (std::holds_alternative<ServeError>(result) ? std::get<ServeError>(result).description : "");
        return std::holds_alternative<RemoteAnswer>(result) ? std::get<RemoteAnswer>(result) : RemoteAnswer{};
    }

    static serve_test::DevServer *server;
};
serve_test::DevServer *Companion::server = nullptr;

} // namespace

TEST_F(Companion, TheServerGetsTheRequestWithItsHeadersAndBody)
{
    ASSERT_TRUE(server->ready());
    // The explicit length keeps the zero byte, which would otherwise end the string. Four bytes
    // and the four of "=%2B" make 8, the Content-Length expected below in place of the false 999.
    const std::string body = std::string("a\0b\xff", 4) + "=%2B";
    RemoteAnswer a = forward({"PUT",
                              "/echo",
                              body,
                              "tab=2&x=%20",
                              {{"Host", "evil.example"},
                               {"Content-Length", "999"},
                               {"Cookie", "s=a%2Bb"},
                               {"X-XSRF-TOKEN", "t+k"},
                               {"Content-Type", "application/octet-stream"},
                               {"X-Empty", ""}}});
    ParsedResponse r = parseRawResponse(a.raw);
    ASSERT_EQ(r.status, 200) << a.raw;
    json j = json::parse(r.body);
    EXPECT_EQ(j["method"], "PUT");
    EXPECT_EQ(j["uri"], "/echo?tab=2&x=%20");
    // The Host of the request is replaced by the address actually contacted, port included.
    EXPECT_EQ(j["headers"]["Host"], "127.0.0.1:" + server->port());
    EXPECT_EQ(j["headers"]["Content-Length"], "8");
    // The cookie's %2B must arrive as it was sent; decoding it on the way would change the value.
    EXPECT_EQ(j["headers"]["Cookie"], "s=a%2Bb");
    EXPECT_EQ(j["headers"]["X-XSRF-TOKEN"], "t+k");
    EXPECT_EQ(j["headers"]["X-Empty"], "");
    // The body is compared in base64, since a zero byte and 0xFF don't fit into JSON text as they
    // are. The text stands for 61 00 62 FF 3D 25 32 42.
    EXPECT_EQ(j["body"], "YQBi/z0lMkI=");
    EXPECT_EQ(r.header("content-length"), nullptr);

    // Without a query the target must not gain a trailing question mark.
    json bare = json::parse(parseRawResponse(forward({"GET", "/echo", std::nullopt, "", {}}).raw).body);
    EXPECT_EQ(bare["uri"], "/echo");
}

TEST_F(Companion, AnswersComeBackAsRawResponseText)
{
    RemoteAnswer zipped = forward({"GET", "/gzip", std::nullopt, "", {{"Accept-Encoding", "gzip"}}});
    ParsedResponse z = parseRawResponse(zipped.raw);
    EXPECT_TRUE(zipped.raw.starts_with("HTTP/1.1 200 OK\r\n"));
    // The body is handed on unpacked, so headers that describe its packed or chunked form on the
    // wire would no longer be true of it.
    EXPECT_EQ(z.header("content-encoding"), nullptr);
    EXPECT_EQ(z.header("transfer-encoding"), nullptr);
    EXPECT_EQ(z.header("content-length"), nullptr);
    EXPECT_EQ(z.body.size(), 7000u);

    // Links to the server's own origin become root-relative; others stay.
    ParsedResponse links = parseRawResponse(forward({"GET", "/links", std::nullopt, "", {}}).raw);
    EXPECT_EQ(links.body,
              "<a href=\"/login\">in</a><a href=\"/secure\">s</a><a href=\"http://example.org:81/x\">out</a>");

    // A binary body arrives byte for byte, untouched by the link rewriting.
    ParsedResponse image = parseRawResponse(forward({"GET", "/binary", std::nullopt, "", {}}).raw);
    // The parts are 11 leading bytes, the 200000 of the pattern, and a URL whose fixed text has 17
    // + 11 = 28 characters around the port.
    ASSERT_EQ(image.body.size(), 11u + 200000u + 28u + server->port().size());
    EXPECT_EQ(image.body.substr(0, 11), std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
    // This URL names the server's own origin, which would be shortened in a page. Here it has to
    // stay, or the image would be damaged.
    EXPECT_NE(image.body.find("http://127.0.0.1:" + server->port() + "/not-a-link"), std::string::npos);
    bool same = true;
    for (int i = 0; i < 200000; ++i) {
        // The pattern is 31 times the index modulo 256, so index 9 gives 279 - 256 = 23. One flag
        // gathers the result, which spares a report for each wrong byte.
        same = same && static_cast<unsigned char>(image.body[11 + i]) == (i * 31) % 256;
    }
    EXPECT_TRUE(same);

    ParsedResponse missing = parseRawResponse(forward({"GET", "/nothing", std::nullopt, "", {}}).raw);
    // An error status from the server is still an answer, not a ServeError, so its body reaches
    // the page.
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "missing");
}

TEST_F(Companion, ALoginRedirectComesBackWithItsCookieForTheHandlerToFollow)
{
    RemoteAnswer login = forward(
        {"POST", "/login", "user=a", "", {{"Content-Type", "application/x-www-form-urlencoded"}}});
    ParsedResponse r = parseRawResponse(login.raw);
    EXPECT_EQ(r.status, 302);
    ASSERT_NE(r.header("location"), nullptr);
    EXPECT_EQ(*r.header("location"), "php://127.0.0.1/dashboard?from=login");
    ASSERT_EQ(login.cookies.size(), 1u);
    EXPECT_EQ(login.cookies[0].name, "dev_session");
    // The value stays percent-encoded here. It goes back to the server in that form, and the
    // dashboard shows it decoded as "abc+def=".
    EXPECT_EQ(login.cookies[0].value, "abc%2Bdef%3D");
    EXPECT_EQ(login.cookies[0].domain, "127.0.0.1");
    EXPECT_TRUE(login.cookies[0].expires.has_value());

    // The handler follows it inside, as a GET that carries the cookie.
    NextStep step = decideNextStep({"POST", "/login", "user=a", "", {}}, r, 0);
    ASSERT_TRUE(std::holds_alternative<FollowInternal>(step));
    RequestData next = std::get<FollowInternal>(step).next;
    // The next request doesn't pick up the new cookie by itself; its Cookie header has to be
    // refreshed before it is sent.
    refreshCookieHeader(next, {{"dev_session", login.cookies[0].value.value(), "127.0.0.1"}});
    EXPECT_EQ(parseRawResponse(forward(next).raw).body, "dashboard for abc+def=");
}

// Each failure has its own code: 400 for a port that makes the URL invalid, 504 when the
// one-second limit runs out, and 502 when nothing listens on the port.
TEST_F(Companion, FailuresOfTheServer)
{
    auto bad = forwardToRemote({"GET", "/x", std::nullopt, "", {}}, "127.0.0.1", "80a");
    ASSERT_TRUE(std::holds_alternative<ServeError>(bad));
    EXPECT_EQ(std::get<ServeError>(bad).code, 400);
    EXPECT_EQ(std::get<ServeError>(bad).description, "Bad remote URL http://127.0.0.1:80a/x");

    auto slow = forwardToRemote({"GET", "/slow", std::nullopt, "", {}}, "127.0.0.1", server->port(), 1);
    ASSERT_TRUE(std::holds_alternative<ServeError>(slow));
    EXPECT_EQ(std::get<ServeError>(slow).code, 504);

    auto refused = forwardToRemote({"GET", "/x", std::nullopt, "", {}}, "127.0.0.1",
                                   std::to_string(serve_test::freePort()));
    ASSERT_TRUE(std::holds_alternative<ServeError>(refused));
    EXPECT_EQ(std::get<ServeError>(refused).code, 502);
}

TEST(LarkSession, StartsOnlyWhereAllowedAndLogsEverySwitch)
{
    // The session is shared by the whole process, so what is set here would outlast the test if it
    // weren't reset at the end.
    LarkWebViewSession &lark = LarkWebViewSession::shared();
    std::vector<std::string> lines;
    lark.setLogSink([&](const std::string &line) { lines.push_back(line); });
    // With no permission function set, a start is refused, just as if it had said no.
    lark.setStartAllowed(nullptr);
    EXPECT_FALSE(lark.start("10.0.0.5", "8000"));
    EXPECT_FALSE(lark.isActive());
    lark.setStartAllowed([] { return true; });
    EXPECT_TRUE(lark.start("10.0.0.5", "8000"));
    EXPECT_TRUE(lark.isActive());
    EXPECT_EQ(lark.host(), "10.0.0.5");
    EXPECT_EQ(lark.port(), "8000");
    lark.stop();
    EXPECT_FALSE(lark.isActive());
    EXPECT_EQ(lark.host(), "");
    EXPECT_EQ(lark.port(), "");
    // Comparing the whole list also shows that nothing else was logged: one line each for the
    // refusal, the start and the stop.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "🌐 LarkWebViewSession START refused for 10.0.0.5:8000 (not a development bundle)",
                         "🌐 LarkWebViewSession START 10.0.0.5:8000", "🌐 LarkWebViewSession STOP"}));
    // The sink refers to the local list of lines, so it has to be removed before that list goes.
    lark.setLogSink(nullptr);
    lark.setStartAllowed(nullptr);
}
