// The toolkit-free parts of the php scheme handler: raw PHP answers, cookies,
// request records, redirects and byte ranges, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_response.h"
#include "request_flow.h"
#include "set_cookie.h"
#include "url_parts.h"

using namespace ferro;
using namespace std::string_literals;

namespace {

// Turns the null pointer that header() gives for an absent header into a printable string, so that
// presence and absence can both be written as plain text in a table. A real header whose value is
// the fallback text would look absent.
std::string headerOr(const ParsedResponse &r, const char *name, const char *fallback = "<none>")
{
    const std::string *v = r.header(name);
    return v ? *v : fallback;
}

} // namespace

TEST(RawResponse, TableOfAnswers)
{
    // Only the headers named in a row are looked up, so an extra header in the answer does not
    // fail the row.
    struct Case {
        const char *what;
        std::string raw;
        bool blank;
        int status;
        std::vector<std::pair<std::string, std::string>> headers; // expected, "<none>" for absent
        std::string body;
    };
    // Rows with a NUL use the "s" suffix: it keeps the length of the literal, while a plain
    // literal turned into std::string would stop at the first NUL. Two rows fix the default
    // status: "HTTP/1.1" alone and "HTTP/1.1 abc" both give 200. Repeated headers differ by name:
    // Vary is joined to "Accept, Cookie", but for Set-Cookie "b=2" replaces "a=1".
    const std::vector<Case> cases = {
        {"plain answer",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>hi</p>",
         true,
         200,
         {{"content-type", "text/html"}},
         "<p>hi</p>"},
        {"no blank line", "Fatal error: something", false, 200, {}, "Fatal error: something"},
        {"body keeps later blank lines", "HTTP/1.1 404 Not Found\r\n\r\na\r\n\r\nb", true, 404, {}, "a\r\n\r\nb"},
        {"status line alone", "HTTP/1.1\r\n\r\n", true, 200, {}, ""},
        {"non-numeric status", "HTTP/1.1 abc\r\n\r\n", true, 200, {}, ""},
        {"value holding a colon and space is kept",
         "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"a: b.txt\"\r\n"
         "Content-Security-Policy: default-src 'self'; img-src data: blob:\r\n\r\n",
         true,
         200,
         {{"content-disposition", "attachment; filename=\"a: b.txt\""},
          {"content-security-policy", "default-src 'self'; img-src data: blob:"}},
         ""},
        {"colon without a space, mixed-case name",
         "HTTP/1.1 200 OK\r\nX-Mixed-Case:value\r\n\r\n",
         true,
         200,
         {{"x-mixed-case", "value"}},
         ""},
        {"multi-value headers joined, last Set-Cookie kept",
         "HTTP/1.1 200 OK\r\nVary: Accept\r\nVary: Cookie\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n",
         true,
         200,
         {{"vary", "Accept, Cookie"}, {"set-cookie", "b=2"}},
         ""},
        {"bare LF inside a line drops it",
         "HTTP/1.1 302 Found\r\nLocation: /a\nSet-Cookie: evil=1\r\nX-Ok: yes\r\n\r\n",
         true,
         302,
         {{"location", "<none>"}, {"x-ok", "yes"}},
         ""},
        {"NUL inside a value drops it",
         "HTTP/1.1 200 OK\r\nX-Bad: a\0b\r\n\r\nbody"s,
         true,
         200,
         {{"x-bad", "<none>"}},
         "body"},
        {"binary body kept whole",
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n\x89PNG\0\0\0\r\n\x1a\n"s,
         true,
         200,
         {{"content-type", "image/png"}},
         "\x89PNG\0\0\0\r\n\x1a\n"s},
    };
    for (const Case &c : cases) {
        ParsedResponse r = parseRawResponse(c.raw);
        EXPECT_EQ(r.hasBlankLine, c.blank) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        // Lookups use lower-case names although the raw text has "Content-Type" or "X-Mixed-Case",
        // so this also pins down the lower-casing of names.
        for (const auto &[name, value] : c.headers) {
            EXPECT_EQ(headerOr(r, name.c_str()), value) << c.what << ": " << name;
        }
    }
    // The bare LF does not end the header line, so "Location: /a\nSet-Cookie: evil=1" is one line
    // up to the CRLF and goes as a whole. The dropped list reports the name as it was spelled, not
    // in lower case.
    ParsedResponse injected = parseRawResponse("HTTP/1.1 302 Found\r\nLocation: /a\nSet-Cookie: evil=1\r\n\r\n");
    EXPECT_EQ(injected.dropped, std::vector<std::string>{"Location"});
}

TEST(RawResponse, SetCookieLinesOfTheHeadOnly)
{
    // Mixes three spellings of the header name with one look-alike after the blank line. The
    // expected list has the first two, in order, with the spaces after each ";" removed; it has
    // neither the all-capitals line nor the one in the body.
    std::string raw = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1;   Path=/;  HttpOnly\r\nset-cookie: b=2\r\n"
                      "SET-COOKIE: c=3\r\nX: y\r\n\r\nSet-Cookie: body=1";
    EXPECT_EQ(setCookieValues(raw), (std::vector<std::string>{"a=1;Path=/;HttpOnly", "b=2"}));
    EXPECT_EQ(statusLineOf("HTTP/1.1 200 OK\r\nA: b\r\n\r\n"), "HTTP/1.1 200 OK");
}

TEST(SetCookie, TableOfHeaders)
{
    struct Case {
        const char *text;
        std::optional<std::string> name, value;
        std::string path, domain;
        std::optional<std::int64_t> expires;
        bool secure, httpOnly;
    };
    // The name ends at the first "=", so "k=a=b=c" gives "k" and "a=b=c". A repeated path takes
    // the last one, and "Secure=no" still sets the flag. Max-Age has no effect on expires: the
    // first row keeps its date, 1445412480, and the row with max-age=0 and an unreadable date has
    // none. A zone offset is subtracted: 08:49:37 +0100 is 07:49:37 GMT, hence 784111777 - 3600.
    const std::vector<Case> cases = {
        {"laravel_session=eyJpdiI6%2B%3D;expires=Wed, 21 Oct 2015 07:28:00 GMT;Max-Age=7200;path=/;httponly;samesite=lax",
         "laravel_session", "eyJpdiI6%2B%3D", "/", "127.0.0.1", 1445412480, false, true},
        {"gone=x;expires=Thu, 01 Jan 1970 00:00:01 GMT", "gone", "x", "/", "127.0.0.1", 1, false, false},
        {"k=a=b=c", "k", "a=b=c", "/", "127.0.0.1", std::nullopt, false, false},
        {"empty=", std::nullopt, std::nullopt, "/", "127.0.0.1", std::nullopt, false, false},
        {"=value", std::nullopt, std::nullopt, "/", "127.0.0.1", std::nullopt, false, false},
        {"s=1;SECURE", "s", "1", "/", "127.0.0.1", std::nullopt, true, false},
        {"s=1;Secure=no;=;", "s", "1", "/", "127.0.0.1", std::nullopt, true, false},
        {"d=1;domain=.example.org;path=/app;path=/later", "d", "1", "/later", ".example.org", std::nullopt, false,
         false},
        {"e=1;expires=21-Oct-2015 07:28:00 GMT;max-age=0", "e", "1", "/", "127.0.0.1", std::nullopt, false, false},
        {"php=1;expires=Sat, 26-Dec-2026 12:40:55 GMT;Max-Age=7200", "php", "1", "/", "127.0.0.1", 1798288855, false,
         false},
        {"z=1;expires=Sun, 6 Nov 1994 08:49:37 +0100", "z", "1", "/", "127.0.0.1", 784111777 - 3600, false, false},
        {" spaced = v ", " spaced ", " v ", "/", "127.0.0.1", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        CookieProperties p = parseSetCookieHeader(c.text);
        EXPECT_EQ(p.name, c.name) << c.text;
        EXPECT_EQ(p.value, c.value) << c.text;
        EXPECT_EQ(p.path, c.path) << c.text;
        EXPECT_EQ(p.domain, c.domain) << c.text;
        EXPECT_EQ(p.expires, c.expires) << c.text;
        EXPECT_EQ(p.secure, c.secure) << c.text;
        EXPECT_EQ(p.httpOnly, c.httpOnly) << c.text;
    }
    // Each text breaks one part of the date: the comma, the day's range, the weekday name, the
    // seconds, the zone, the leap day of a common year, and the dashes, which must stand on both
    // sides of the month or on neither.
    for (const char *bad :
         {"Wed 21 Oct 2015 07:28:00 GMT", "Wed, 32 Oct 2015 07:28:00 GMT", "Foo, 21 Oct 2015 07:28:00 GMT",
          "Wed, 21 Oct 2015 07:28 GMT", "Wed, 21 Oct 2015 07:28:00 PST", "Thu, 29 Feb 2015 00:00:00 GMT",
          "Wed, 21-Oct 2015 07:28:00 GMT"}) {
        EXPECT_EQ(parseCookieDate(bad), std::nullopt) << bad;
    }
    // 2000 is divisible by 400 and so has a 29 February, unlike 2015 above. The zone may be
    // spelled UTC as well as GMT.
    EXPECT_EQ(parseCookieDate("Tue, 29 Feb 2000 00:00:00 UTC"), 951782400);
}

TEST(SetCookie, StoredCookiesBecomeRequestHeaders)
{
    // Values go out as stored: PHP decodes the Cookie header once, so "%2B"
    // reaches the app as "+" (decoding here too would turn it into a space).
    std::vector<StoredCookie> store = {
        {"XSRF-TOKEN", "eyJ%2Bx%3D%3D", "127.0.0.1"},
        {"laravel_session", "a%2Bb%20c", "127.0.0.1"},
        {"other", "1", "localhost"},
        {"dotted", "1", ".127.0.0.1"},
        {"XSRF-TOKEN", "second%2B", "127.0.0.1"},
    };
    EXPECT_EQ(cookieHeaderFor(store), "XSRF-TOKEN=eyJ%2Bx%3D%3D; laravel_session=a%2Bb%20c; XSRF-TOKEN=second%2B");
    // Unlike the Cookie header, the token is percent-decoded, and the last cookie of that name
    // wins: "second%2B" gives "second+".
    EXPECT_EQ(xsrfTokenFor(store), "second+");
    // A broken escape such as "%zz" gives an empty token, not the raw text or a part of it.
    EXPECT_EQ(xsrfTokenFor({{"XSRF-TOKEN", "broken%zz", "127.0.0.1"}}), "");
    EXPECT_EQ(cookieHeaderFor({}), "");

    // The request arrives with its own lower-case versions of both headers. The header map
    // compares names by case, so they would live on beside the new ones unless they are removed.
    RequestData request{"POST", "/x", std::nullopt, "", {{"x-xsrf-token", "forged"}, {"cookie", "old=1"}}};
    applyCookieHeaders(request, store);
    // Two entries, not four, prove that the forged pair is gone. The size has to be checked before
    // the lookups below, because operator[] adds a missing key.
    EXPECT_EQ(request.headers.size(), 2u);
    EXPECT_EQ(request.headers["X-XSRF-TOKEN"], "second+");
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(request.headers["Cookie"].rfind("XSRF-TOKEN=eyJ%2Bx%3D%3D", 0), 0u);
    applyCookieHeaders(request, {});
    EXPECT_EQ(request.headers["X-XSRF-TOKEN"], "");
    EXPECT_EQ(request.headers["Cookie"], "");
}

TEST(RequestExtraction, TableOfLoads)
{
    // For assets, nullopt means the path has no "_assets" segment, while an empty list means that
    // the segment is there with nothing after it.
    struct Case {
        IncomingRequest in;
        std::string method, uri, query;
        std::optional<std::string> data;
        std::optional<std::vector<std::string>> assets;
    };
    // Holds a NUL and bytes that are not valid UTF-8, so a body handled as a C string or as text
    // would come back changed.
    const std::string binary = "--b\r\n\0\xff\xfe--"s;
    // A missing method becomes GET. The body is kept for POST, also when written "post", and for
    // PUT, but dropped for GET and DELETE. The uri stays percent-encoded, while asset components
    // are decoded after the split: "a%2Fb" is one component, "a/b", not two. The split is at the
    // first "_assets", so a later one is an ordinary component.
    const std::vector<Case> cases = {
        {{"php://127.0.0.1", std::nullopt, {}, std::nullopt}, "GET", "", "", std::nullopt, std::nullopt},
        {{"php://127.0.0.1/a%20b/c?x=%2B&y", "GET", {}, "ignored"},
         "GET",
         "/a%20b/c",
         "x=%2B&y",
         std::nullopt,
         std::nullopt},
        {{"php://127.0.0.1/notes", "post", {}, "title=a"}, "post", "/notes", "", "title=a", std::nullopt},
        {{"php://127.0.0.1/upload", "PUT", {}, binary}, "PUT", "/upload", "", binary, std::nullopt},
        {{"php://127.0.0.1/x", "DELETE", {}, "body"}, "DELETE", "/x", "", std::nullopt, std::nullopt},
        {{"php://127.0.0.1/_assets/css/app.css", "GET", {}, std::nullopt},
         "GET",
         "/_assets/css/app.css",
         "",
         std::nullopt,
         std::vector<std::string>{"css", "app.css"}},
        {{"php://127.0.0.1/x/_assets/%2e%2e/_assets/a%2Fb", "GET", {}, std::nullopt},
         "GET",
         "/x/_assets/%2e%2e/_assets/a%2Fb",
         "",
         std::nullopt,
         std::vector<std::string>{"..", "_assets", "a/b"}},
        {{"php://127.0.0.1/_assets", "GET", {}, std::nullopt},
         "GET",
         "/_assets",
         "",
         std::nullopt,
         std::vector<std::string>{}},
    };
    for (const Case &c : cases) {
        auto result = extractRequestData(c.in);
        // The assertion has to come before std::get, which throws when the variant holds the other
        // type.
        ASSERT_TRUE(std::holds_alternative<ExtractedRequest>(result)) << c.in.url;
        const auto &ex = std::get<ExtractedRequest>(result);
        EXPECT_EQ(ex.request.method, c.method) << c.in.url;
        EXPECT_EQ(ex.request.uri, c.uri) << c.in.url;
        EXPECT_EQ(ex.request.query, c.query) << c.in.url;
        EXPECT_EQ(ex.request.data, c.data) << c.in.url;
        EXPECT_EQ(ex.assetComponents, c.assets) << c.in.url;
    }
    for (const char *url : {"php://localhost/", "php://127.0.0.2/x", "php:///x", "php://127.0.0.1.evil/"}) {
        auto result = extractRequestData({url, "GET", {}, std::nullopt});
        ASSERT_TRUE(std::holds_alternative<ServeError>(result)) << url;
        EXPECT_EQ(std::get<ServeError>(result).code, 400);
    }
    // Header names keep the case they came in, unlike those of a parsed PHP answer.
    auto headers = extractRequestData(
        {"php://127.0.0.1/", "GET", {{"Accept", "text/html"}, {"x-Custom", "1"}}, std::nullopt});
    EXPECT_EQ(std::get<ExtractedRequest>(headers).request.headers,
              (std::map<std::string, std::string>{{"Accept", "text/html"}, {"x-Custom", "1"}}));
}

TEST(Redirects, TableOfLocations)
{
    RequestData post{"POST", "/notes", "{\"a\":1}", "", {{"Content-Type", "application/json"}, {"X-XSRF-TOKEN", "t"}}};
    // Builds the answer through the real parser, so the whitespace around a Location passes
    // through it before decideNextStep sees the value.
    auto answer = [](int status, const std::string &location) {
        return parseRawResponse("HTTP/1.1 " + std::to_string(status) + " X\r\nLocation: " + location + "\r\n\r\n");
    };
    struct Case {
        int status;
        std::string location;
        const char *kind; // follow / external / answer / fail
        std::string uriOrUrl;
        std::optional<std::string> query;
    };
    const std::vector<Case> cases = {
        {302, "php://127.0.0.1/dashboard?tab=2", "follow", "/dashboard", "tab=2"},
        {301, "http://127.0.0.1/", "follow", "/", std::nullopt},
        {302, "  php://127.0.0.1\t", "follow", "/", std::nullopt},
        {302, "PHP://127.0.0.1/x", "follow", "/x", std::nullopt},
        {301, "https://127.0.0.1/", "external", "https://127.0.0.1/", std::nullopt},
        {302, "/login", "external", "php://127.0.0.1/login", std::nullopt},
        {302, "login", "external", "login", std::nullopt},
        {302, "http://localhost/", "external", "http://localhost/", std::nullopt},
        {302, "javascript:alert(1)", "fail", "", std::nullopt},
        {302, "file:///etc/passwd", "fail", "", std::nullopt},
        {201, "php://127.0.0.1/created", "answer", "", std::nullopt},
        {200, "php://127.0.0.1/", "answer", "", std::nullopt},
    };
    for (const Case &c : cases) {
        NextStep step = decideNextStep(post, answer(c.status, c.location), 0);
        std::string what = std::to_string(c.status) + " " + c.location;
        if (std::string(c.kind) == "follow") {
            // get_if gives null for any other kind of step. The ASSERT below then leaves the whole
            // test, so the rows after a wrong kind are not run.
            auto *follow = std::get_if<FollowInternal>(&step);
            ASSERT_NE(follow, nullptr) << what;
            EXPECT_EQ(follow->next.uri, c.uriOrUrl) << what;
            EXPECT_EQ(follow->next.query, c.query) << what;
            EXPECT_EQ(follow->redirectCount, 1);
        } else if (std::string(c.kind) == "external") {
            auto *external = std::get_if<ExternalRedirect>(&step);
            ASSERT_NE(external, nullptr) << what;
            EXPECT_EQ(external->url, c.uriOrUrl) << what;
        } else if (std::string(c.kind) == "answer") {
            EXPECT_TRUE(std::holds_alternative<Answer>(step)) << what;
        } else {
            EXPECT_TRUE(std::holds_alternative<RedirectFailure>(step)) << what;
        }
    }
    // A redirect status without a Location has nowhere to go and is shown as an ordinary answer.
    EXPECT_TRUE(
        std::holds_alternative<Answer>(decideNextStep(post, parseRawResponse("HTTP/1.1 302 Found\r\n\r\n"), 0)));

    // 303 drops the body and its content headers; 307 and 308 keep method and body.
    auto after303 = std::get<FollowInternal>(decideNextStep(post, answer(303, "php://127.0.0.1/"), 0)).next;
    EXPECT_EQ(after303.method, "GET");
    EXPECT_EQ(after303.data, std::nullopt);
    EXPECT_EQ(after303.headers.count("Content-Type"), 0u);
    // Only the headers that describe the body go; the token header must survive the change to GET.
    EXPECT_EQ(after303.headers.at("X-XSRF-TOKEN"), "t");
    for (int status : {307, 308}) {
        auto kept = std::get<FollowInternal>(decideNextStep(post, answer(status, "php://127.0.0.1/again"), 0)).next;
        EXPECT_EQ(kept.method, "POST");
        EXPECT_EQ(kept.data, post.data);
        EXPECT_EQ(kept.headers.at("Content-Type"), "application/json");
    }
}

TEST(Redirects, ChainsOfTenAndEleven)
{
    // Each hop is a fresh PHP answer that redirects again: ten are followed,
    // the eleventh fails the load.
    auto run = [](int hops) -> NextStep {
        RequestData request{"GET", "/hop/0", std::nullopt, "", {}};
        int count = 0;
        for (int i = 1;; ++i) {
            std::string raw = i <= hops ? "HTTP/1.1 302 Found\r\nLocation: php://127.0.0.1/hop/" + std::to_string(i) +
                                              "\r\n\r\n"
                                        : "HTTP/1.1 200 OK\r\n\r\nlanded on " + request.uri;
            NextStep step = decideNextStep(request, parseRawResponse(raw), count);
            auto *follow = std::get_if<FollowInternal>(&step);
            if (!follow) {
                return step;
            }
            // The pointer looks into the step of this round, so the request and the count are
            // copied out before the step goes out of scope.
            request = follow->next;
            count = follow->redirectCount;
        }
    };
    EXPECT_TRUE(std::holds_alternative<Answer>(run(10)));
    NextStep eleven = run(11);
    ASSERT_TRUE(std::holds_alternative<RedirectFailure>(eleven));
    EXPECT_EQ(std::get<RedirectFailure>(eleven).error.code, 500);
    EXPECT_EQ(std::get<RedirectFailure>(eleven).error.description, "Too Many Redirects");
}

TEST(Redirects, OrphanedExitPaths)
{
    struct Case {
        std::string raw;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 302 Found\r\nLocation: /home\r\n\r\n", "/home"},
        {"HTTP/1.1 302 Found\r\nlocation:\thttp://127.0.0.1:8000/a%20b?q=1\r\n\r\n", "/a b"},
        {"HTTP/1.1 303 See Other\r\nLOCATION: php://127.0.0.1\r\n\r\n", "/"},
        {"HTTP/1.1 200 OK\r\nLocation: /home\r\n\r\n", std::nullopt},
        {"HTTP/1.1 302 Found\r\n\r\n", std::nullopt},
        {"HTTP/1.1 302 Found\r\nLocation:  \r\n\r\n", std::nullopt},
        {"HTTP/1.1 302 Found\r\nLocation: home", "home"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orphanedExitPath(c.raw), c.path) << c.raw;
    }
}
