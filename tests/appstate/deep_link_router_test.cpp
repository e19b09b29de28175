// Deep links: normalisation, links held until PHP and a front end are ready
// and delivered once, delivery to the element UI and the web view, and the
// companion links.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "deep_link_router.h"
#include "router_harness.h"

using ferro::DeepLinkRouter;
using json = nlohmann::json;
using routertest::Harness;
using routertest::logText;
using routertest::pump;

TEST(DeepLinkNormalisation, Table)
{
    struct Case {
        const char *url;
        const char *path; // nullptr: not a URL
    };
    const Case cases[] = {
        {"myapp://orders/12?tab=2", "/orders/12?tab=2"},
        {"myapp://orders", "/orders"},
        {"myapp://orders/", "/orders"},
        {"myapp:///orders/12", "/orders/12"},
        {"myapp:?x=1", "/?x=1"},
        {"myapp://orders?", "/orders?"},
        {"myapp://", "/"},
        {"https://example.com/orders/12?x=1", "/orders/12?x=1"},
        {"https://example.com", "/"},
        {"http://other.host/", "/"},
        {"lark://other", "/other"},
        // Escapes stay escapes: %3F is no query, %2F no separator.
        {"myapp://files/a%3Fb%2Fc?q=%26", "/files/a%3Fb%2Fc?q=%26"},
        {"myapp://x/caf%C3%A9", "/x/caf%C3%A9"},
        // What a URL cannot hold is encoded rather than passed on raw.
        {"myapp://x/caf\xC3\xA9", "/x/caf%C3%A9"},
        {"myapp://x/a b", "/x/a%20b"},
        {"myapp://x/q\"uo\\te", "/x/q%22uo%5Cte"},
        {"myapp://x/line%0Abreak", "/x/line%0Abreak"},
        {"myapp://x/p#frag", "/x/p"},
        {"myapp://x/bad%zz", nullptr},
        {"no url at all", nullptr},
    };
    for (const Case &c : cases) {
        auto path = DeepLinkRouter::normalizedPath(c.url);
        if (c.path) {
            ASSERT_TRUE(path) << c.url;
            EXPECT_EQ(*path, c.path) << c.url;
        } else {
            EXPECT_FALSE(path) << c.url;
        }
    }
}

TEST(DeepLinkRouter, LinkBeforeBootIsHeldAndDeliveredOnce)
{
    Harness h;
    h.router.handle("myapp://orders/1");
    h.router.handle("myapp://orders/12?tab=2"); // the last one wins
    EXPECT_TRUE(h.router.hasPendingURL());
    h.router.markPhpReady();
    pump();
    EXPECT_TRUE(h.router.hasPendingURL()) << "no front end yet";
    EXPECT_TRUE(h.redirects().empty());

    h.router.markWebViewReady();
    EXPECT_EQ(h.redirects(), std::vector<std::string>{"php://127.0.0.1/orders/12?tab=2"})
        << "a link delivered later is a full load, posted at once";
    EXPECT_FALSE(h.router.hasPendingURL());

    h.router.markWebViewReady();
    h.router.replayPendingDeepLink();
    h.elementUI = true;
    h.router.replayPendingDeepLink();
    pump();
    EXPECT_EQ(h.redirects().size(), 1u);
    EXPECT_TRUE(h.events.empty());
    EXPECT_TRUE(h.navigations().empty());
}

TEST(DeepLinkRouter, ReadyWebViewNavigatesOnTheMainQueue)
{
    Harness h;
    h.router.markPhpReady();
    h.router.markWebViewReady();
    h.router.handle("myapp://orders/12?tab=2");
    EXPECT_TRUE(h.navigations().empty()) << "posted through the main queue, not at once";
    pump();
    EXPECT_EQ(h.navigations(), std::vector<std::string>{"/orders/12?tab=2"});
    EXPECT_FALSE(h.router.hasPendingURL());
}

TEST(DeepLinkRouter, ElementUIGetsValidJsonWithTheEncodedPath)
{
    Harness h;
    h.elementUI = true;
    h.router.markPhpReady();
    h.router.handle("myapp://orders/a\"b\\c%0Ad?x=%22");
    h.router.handle("https://example.com/p/%3F?code=1");
    ASSERT_EQ(h.events.size(), 2u);
    EXPECT_EQ(h.events[0].first, "__deeplink");
    json custom = json::parse(h.events[0].second);
    EXPECT_EQ(custom, json({{"uri", "/orders/a%22b%5Cc%0Ad?x=%22"}})) << "no \"url\" for a custom link";
    json web = json::parse(h.events[1].second);
    EXPECT_EQ(web, json({{"uri", "/p/%3F?code=1"}, {"url", "https://example.com/p/%3F?code=1"}}));
    EXPECT_EQ(h.events[1].second.find("\"uri\""), 1u) << "uri first: " << h.events[1].second;
}

TEST(DeepLinkRouter, CompanionLinksSwitchTheModeAndReplayThePendingLink)
{
    Harness h;
    h.router.handle("myapp://orders/7");
    h.router.markPhpReady();
    ASSERT_TRUE(h.router.hasPendingURL());

    h.router.handle("lark://ferro");
    EXPECT_EQ(h.companion.back().first, "stop");
    EXPECT_FALSE(h.elementUI) << "switched on through the main queue";
    pump();
    EXPECT_TRUE(h.elementUI);
    ASSERT_EQ(h.events.size(), 1u) << "the switch delivered the pending link";
    EXPECT_EQ(json::parse(h.events[0].second), json({{"uri", "/orders/7"}}));
    EXPECT_FALSE(h.router.hasPendingURL());

    h.router.handle("lark://webview?host=192.168.1.5");
    EXPECT_EQ(h.companion.back(), std::make_pair(std::string("start"), std::string("192.168.1.5:8000")));
    pump();
    EXPECT_FALSE(h.elementUI);
    EXPECT_EQ(h.redirects(), std::vector<std::string>{"php://127.0.0.1/"});

    h.router.handle("lark://webview?host=h%2Dx&port=9000");
    EXPECT_EQ(h.companion.back().second, "h-x:9000");
    h.router.handle("lark://webview?stop=1&host=ignored");
    EXPECT_EQ(h.companion.back().first, "stop");
    pump();
    EXPECT_TRUE(h.elementUI);

    std::size_t before = h.companion.size();
    h.router.handle("lark://webview");
    h.router.handle("lark://webview?host=&port=1");
    h.router.handle("lark://webview?host");
    pump();
    EXPECT_EQ(h.companion.size(), before) << "no usable host: nothing switches";
    EXPECT_FALSE(h.router.hasPendingURL()) << "companion links never wait";
}

TEST(DeepLinkRouter, FileUrlsAndNonUrlsChangeNothing)
{
    Harness h;
    h.router.handle("file:///etc/passwd");
    h.router.handle("::not a url::");
    EXPECT_FALSE(h.router.hasPendingURL());
    h.router.markPhpReady();
    h.router.markWebViewReady();
    h.router.handle("file:///tmp/x");
    pump();
    EXPECT_TRUE(h.notifications.empty());
    EXPECT_TRUE(h.events.empty());
}

TEST(DeepLinkRouter, LogLinesCarryNoQueryOrFragment)
{
    Harness h;
    h.router.handle("myapp://auth/callback?code=S3CR3T-CODE&state=x#access_token=T0KEN");
    h.router.handle("https://user:PA55@example.com/cb?code=S3CR3T-CODE");
    h.router.markPhpReady();
    h.router.markWebViewReady();
    std::string log = logText();
    EXPECT_NE(log.find("🔗 DeepLinkRouter.handle() called with: myapp://auth/callback?<redacted>"), std::string::npos)
        << log;
    EXPECT_NE(log.find("🔗 Processing pending URL: php://127.0.0.1/cb?<redacted>"), std::string::npos) << log;
    EXPECT_EQ(log.find("S3CR3T"), std::string::npos);
    EXPECT_EQ(log.find("T0KEN"), std::string::npos);
    EXPECT_EQ(log.find("PA55"), std::string::npos);
    EXPECT_EQ(h.redirects(), std::vector<std::string>{"php://127.0.0.1/cb?code=S3CR3T-CODE"})
        << "the delivered link itself is whole";
}

// An app takes links of its own scheme (in any letter case) and web links;
// another app's scheme is ignored at once, neither delivered nor held for
// later.
TEST(DeepLinkRouter, OnlyTheAppsOwnSchemeAndWebLinksAreTaken)
{
    Harness h;
    h.router.setLinkScheme("jot");
    h.router.handle("ferro://early");
    EXPECT_FALSE(h.router.hasPendingURL()) << "another app's link is not held";
    h.router.markPhpReady();
    h.router.markWebViewReady();
    for (const char *url :
         {"jot://a", "JOT://b?x=1", "https://example.com/c", "ferro://d", "jotx://e", "jo://f", "myapp://g"}) {
        h.router.handle(url);
    }
    pump();
    EXPECT_EQ(h.navigations(), (std::vector<std::string>{"/a", "/b?x=1", "/c"}));
    EXPECT_TRUE(h.redirects().empty());
    EXPECT_NE(logText().find("🔗 Ignoring a link of another scheme than this app's (jot): ferro://d"),
              std::string::npos);
}
