// A request in the embedding layer's terms, as both runtimes hand it over.
#include <gtest/gtest.h>

#include <string>

#include "dispatch_request.h"
#include "runtime_context.h"

using namespace ferro;

// Turns each RequestData in a table into a DispatchRequest and compares the C struct from get()
// with what went in: URI with the query joined on, method, script path, cookie, content type,
// headers and body. The app path goes into the shared RuntimeContext first, because the expected
// script path lies beneath it. A last case outside the table checks a body that contains NUL
// bytes.
TEST(DispatchRequest, CarriesTheWholeRequest)
{
    RuntimeContext::shared().appPath = [] { return std::string("/apps/notes"); };
    const struct {
        const char *name;
        RequestData request;
        std::string uri, cookie, contentType;
    } cases[] = {
        {"plain GET", {"GET", "/notes", std::nullopt, std::nullopt, {}}, "/notes", "", ""},
        {"an empty query adds no ?", {"GET", "/", std::nullopt, std::string(), {}}, "/", "", ""},
        {"query, cookie, content type",
         {"POST",
          "/a%20b",
          std::string("x=1"),
          std::string("q=%2F&r"),
          {{"Cookie", "s=1; t=2"}, {"Content-Type", "application/x-www-form-urlencoded"}, {"X-A", "b"}}},
         "/a%20b?q=%2F&r",
         "s=1; t=2",
         "application/x-www-form-urlencoded"},
        {"a lower-case content type",
         {"PUT", "/x", std::string("{}"), std::nullopt, {{"content-type", "text/json"}}},
         "/x",
         "",
         "text/json"},
    };
    for (const auto &c : cases) {
        const DispatchRequest converted(c.request);
        const ferro_dispatch_request *r = converted.get();
        EXPECT_EQ(converted.uri(), c.uri) << c.name;
        EXPECT_STREQ(r->uri, c.uri.c_str()) << c.name;
        EXPECT_STREQ(r->method, c.request.method.c_str()) << c.name;
        EXPECT_STREQ(r->script_filename, "/apps/notes/vendor/ferrovane/mobile/bootstrap/ios/ferro.php") << c.name;
        // A request without a cookie must give an empty string, not null: EXPECT_STREQ treats the
        // two as different.
        EXPECT_STREQ(r->cookie, c.cookie.c_str()) << c.name;
        EXPECT_STREQ(r->content_type, c.contentType.c_str()) << c.name;
        // This has to be an ASSERT, since the loop below indexes r->headers by the request's own
        // count and would run past a shorter array.
        ASSERT_EQ(r->header_count, c.request.headers.size()) << c.name;
        std::size_t i = 0;
        // The array is expected in the container's iteration order, so i advances in step with it.
        for (const auto &[name, value] : c.request.headers) {
            EXPECT_STREQ(r->headers[i].name, name.c_str()) << c.name;
            EXPECT_STREQ(r->headers[i].value, value.c_str()) << c.name;
            ++i;
        }
        if (c.request.data) {
            EXPECT_EQ(std::string(r->body, r->body_length), *c.request.data) << c.name;
        } else {
            EXPECT_EQ(r->body, nullptr) << c.name;
            EXPECT_EQ(r->body_length, 0u) << c.name;
        }
    }

    // A body of raw bytes keeps its NULs: its length, not its first NUL, counts.
    const RequestData binary{"POST", "/upload", std::string("a\0b\0", 4), std::nullopt, {}};
    const DispatchRequest converted(binary);
    // The length 4 is needed on the expected side too: built from the bare literal, the string
    // would end at the first NUL and hold only "a".
    EXPECT_EQ(std::string(converted.get()->body, converted.get()->body_length), std::string("a\0b\0", 4));
}
