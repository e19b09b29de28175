// Which php:// loads the scheme handler answers, as a table.
#include <gtest/gtest.h>

#include "php_serving.h"

namespace ferro {
namespace {

TEST(PhpServing, OnlyServingViewsOnTheirOwnPages)
{
    struct Case {
        PhpLoadFacts facts;
        bool answered;
    };
    const std::string page = "php://127.0.0.1/notes";
    const Case cases[] = {
        {{true, page, page, std::nullopt, std::nullopt}, true},                       // the page load
        {{true, page, "php://127.0.0.1/app.css", std::nullopt, page}, true},          // its resources
        {{true, page, "php://127.0.0.1/api", "php://127.0.0.1", std::nullopt}, true}, // its posts
        {{false, page, page, std::nullopt, std::nullopt}, false},                     // a plain view
        {{true, std::nullopt, page, std::nullopt, std::nullopt}, false},              // no page
        {{true, "https://remote.example/", page, std::nullopt, std::nullopt}, false}, // remote page
        {{true, "file:///tmp/x.html", page, std::nullopt, std::nullopt}, false},      // local file
        {{true, "php://127.0.0.1:8080/", "php://127.0.0.1:8080/", std::nullopt, std::nullopt}, false},
        {{true, "php://evil.example/", "php://evil.example/", std::nullopt, std::nullopt}, false},
        {{true, page, "php://127.0.0.1/api", "https://remote.example", std::nullopt}, false}, // a remote frame
        {{true, page, "php://127.0.0.1/api", "null", std::nullopt}, false},                   // an opaque one
        {{true, page, "php://127.0.0.1/x", std::nullopt, "https://remote.example/f"}, false},
    };
    for (const Case &c : cases) {
        auto refusal = phpLoadRefusal(c.facts);
        EXPECT_EQ(!refusal, c.answered) << c.facts.requestUrl << " on " << c.facts.pageUrl.value_or("(none)") << ": "
                                        << refusal.value_or("answered");
    }
}

} // namespace
} // namespace ferro
