// The app delegate: the launch, opened URLs, user activities and remote
// notifications it hands to the deep-link router and the notification
// centre, and the desktop entry that registers the app's schemes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app_delegate.h"
#include "notification_center.h"
#include "router_harness.h"

using ferro::NotificationCenter;
using json = nlohmann::json;
using routertest::Harness;
using routertest::pump;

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
