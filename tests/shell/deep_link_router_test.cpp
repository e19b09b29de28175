// Deep links: normalisation, links held until PHP and a front end are ready
// and delivered once, delivery to the element UI and the web view, the
// companion links, and the app delegate that feeds the router.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_delegate.h"
#include "debug_logger.h"
#include "deep_link_router.h"
#include "notification_center.h"

namespace fs = std::filesystem;
using ferro::DeepLinkRouter;
using ferro::NotificationCenter;
using json = nlohmann::json;

namespace {

class RouterEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("ferro-links-" + std::to_string(getpid()));
        fs::remove_all(root);
        setenv("FERROVANE_HOME", root.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new RouterEnvironment);

// Runs the main context until it has nothing more to do right now.
void pump()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(1000);
    }
}

std::string logText()
{
    std::ifstream in(ferro::DebugLogger::shared().getLogPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A router with recorded neighbours and recorded notifications.
struct Harness {
    DeepLinkRouter router;
    bool elementUI = false;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::pair<std::string, std::string>> companion; // ("start", host:port) / ("stop", "")
    std::vector<ferro::Notification> notifications;
    std::vector<NotificationCenter::Token> tokens;

    Harness()
    {
        DeepLinkRouter::Hooks hooks;
        hooks.isElementUIActive = [this] { return elementUI; };
        hooks.setElementUIActive = [this](bool active) {
            bool was = elementUI;
            elementUI = active;
            if (!was && active) {
                router.replayPendingDeepLink();
            }
        };
        hooks.sendFerroEvent = [this](const std::string &name, const std::string &payload) {
            events.emplace_back(name, payload);
        };
        hooks.startCompanion = [this](const std::string &host, const std::string &port) {
            companion.emplace_back("start", host + ":" + port);
        };
        hooks.stopCompanion = [this] { companion.emplace_back("stop", ""); };
        router.setHooks(hooks);
        for (const char *name :
             {DeepLinkRouter::kRedirectToURLNotification, DeepLinkRouter::kNavigateWithInertiaNotification}) {
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const ferro::Notification &n) { notifications.push_back(n); }));
        }
    }
    ~Harness()
    {
        pump(); // queued work refers to this router
        for (auto token : tokens) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
    }
    std::vector<std::string> redirects() const
    {
        std::vector<std::string> urls;
        for (const auto &n : notifications) {
            if (n.name == DeepLinkRouter::kRedirectToURLNotification) {
                urls.push_back(n.userInfo.at("url"));
            }
        }
        return urls;
    }
    std::vector<std::string> navigations() const
    {
        std::vector<std::string> paths;
        for (const auto &n : notifications) {
            if (n.name == DeepLinkRouter::kNavigateWithInertiaNotification) {
                paths.push_back(n.userInfo.at("path"));
            }
        }
        return paths;
    }
};

} // namespace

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

TEST(AppDelegate, FirstOpenIsAColdStartLaterOnesWaitTheirTurn)
{
    Harness h;
    ferro::AppDelegate delegate(h.router);
    // Cold start: both routed, the last one kept.
    delegate.open({"myapp://orders/1", "https://example.com/orders/2"});
    EXPECT_TRUE(h.router.hasPendingURL());
    // Later: dropped while one is pending.
    delegate.open({"myapp://orders/3"});
    h.router.markPhpReady();
    h.router.markWebViewReady();
    EXPECT_EQ(h.redirects(), std::vector<std::string>{"php://127.0.0.1/orders/2"});
    // With nothing pending, a later URL goes through.
    delegate.open({"myapp://orders/4"});
    pump();
    EXPECT_EQ(h.navigations(), std::vector<std::string>{"/orders/4"});
}

TEST(AppDelegate, CallbacksAndRemoteNotifications)
{
    Harness h;
    ferro::AppDelegate delegate(h.router);
    EXPECT_TRUE(delegate.didFinishLaunching({}));
    EXPECT_TRUE(delegate.didFinishLaunching({std::nullopt, ferro::UserActivity{"other.type", "https://x/y"}}));
    EXPECT_FALSE(h.router.hasPendingURL());
    EXPECT_FALSE(delegate.continueUserActivity({"other.type", "https://x/y"}));
    EXPECT_FALSE(delegate.continueUserActivity({ferro::UserActivity::kBrowsingWeb, std::nullopt}));
    EXPECT_FALSE(h.router.hasPendingURL());
    EXPECT_TRUE(delegate.continueUserActivity({ferro::UserActivity::kBrowsingWeb, "https://x/y"}));
    EXPECT_TRUE(h.router.hasPendingURL());

    std::vector<ferro::Notification> seen;
    std::vector<NotificationCenter::Token> tokens;
    for (const char *name : {ferro::AppNotifications::didRegisterForRemoteNotifications,
                             ferro::AppNotifications::didFailToRegisterForRemoteNotifications,
                             ferro::AppNotifications::didReceiveRemoteNotification}) {
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            name, [&](const ferro::Notification &n) { seen.push_back(n); }));
    }
    const std::string token("\x00\x01\xfe\xff", 4);
    delegate.didRegisterForRemoteNotifications(token);
    delegate.didFailToRegisterForRemoteNotifications("no service");
    std::vector<ferro::BackgroundFetchResult> results;
    std::size_t seenAtCompletion = 0;
    delegate.didReceiveRemoteNotification({{"aps", {{"alert", "hi"}}}, {"n", 1}}, [&](ferro::BackgroundFetchResult r) {
        seenAtCompletion = seen.size();
        results.push_back(r);
    });
    for (auto t : tokens) {
        NotificationCenter::defaultCenter().removeObserver(t);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].userInfo.at("deviceToken"), token);
    EXPECT_EQ(seen[1].userInfo.at("error"), "no service");
    EXPECT_EQ(json::parse(seen[2].userInfo.at("payload")), json({{"aps", {{"alert", "hi"}}}, {"n", 1}}));
    EXPECT_EQ(results, std::vector<ferro::BackgroundFetchResult>{ferro::BackgroundFetchResult::newData});
    EXPECT_EQ(seenAtCompletion, 3u) << "observers run before the completion";
}

TEST(AppDelegate, DesktopEntryRegistersTheSchemes)
{
    std::string entry = ferro::desktopEntryText("org.ferrovane.Notes", "Notes", "/opt/my app/ferrovane",
                                                {"ferro", "bad\nKey=1", "lark"});
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/ferro;x-scheme-handler/lark;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=\"/opt/my app/ferrovane\" %u\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Key=1"), std::string::npos);
}
