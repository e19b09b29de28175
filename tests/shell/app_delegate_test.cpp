// The app delegate: the launch, opened URLs, user activities and remote
// notifications it hands to the deep-link router and the notification
// centre, and the desktop entry that registers the app's schemes.
#include <glib.h>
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
    // The first call to open is the cold start, whatever the number of URLs in it. "orders/1" is
    // routed and then replaced by "orders/2", the one left pending; "orders/3" finds it there and
    // is dropped.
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
    // The warm path sends a bare path to the page as a navigation, and the main loop has to run
    // before it can be seen.
    pump();
    EXPECT_EQ(h.navigations(), std::vector<std::string>{"/orders/4"});
}

TEST(AppDelegate, CallbacksAndRemoteNotifications)
{
    Harness h;
    ferro::AppDelegate delegate(h.router);
    EXPECT_TRUE(delegate.didFinishLaunching({}));
    // An activity of another type does not make the launch fail; it just leaves no URL pending.
    EXPECT_TRUE(delegate.didFinishLaunching({std::nullopt, ferro::UserActivity{"other.type", "https://x/y"}}));
    EXPECT_FALSE(h.router.hasPendingURL());
    // An activity is taken only with both the browsing type and a URL. Each of these two calls
    // lacks one of them, and the router must stay untouched.
    EXPECT_FALSE(delegate.continueUserActivity({"other.type", "https://x/y"}));
    EXPECT_FALSE(delegate.continueUserActivity({ferro::UserActivity::kBrowsingWeb, std::nullopt}));
    EXPECT_FALSE(h.router.hasPendingURL());
    EXPECT_TRUE(delegate.continueUserActivity({ferro::UserActivity::kBrowsingWeb, "https://x/y"}));
    EXPECT_TRUE(h.router.hasPendingURL());

    // The observers capture this list by reference and record the notifications in the order in
    // which they arrive.
    std::vector<ferro::Notification> seen;
    std::vector<NotificationCenter::Token> tokens;
    for (const char *name : {ferro::AppNotifications::didRegisterForRemoteNotifications,
                             ferro::AppNotifications::didFailToRegisterForRemoteNotifications,
                             ferro::AppNotifications::didReceiveRemoteNotification}) {
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            name, [&](const ferro::Notification &n) { seen.push_back(n); }));
    }
    // The explicit length is needed because the token starts with a NUL: without it the string
    // would be empty. The token must reach the observers as these four raw bytes.
    const std::string token("\x00\x01\xfe\xff", 4);
    delegate.didRegisterForRemoteNotifications(token);
    delegate.didFailToRegisterForRemoteNotifications("no service");
    std::vector<ferro::BackgroundFetchResult> results;
    std::size_t seenAtCompletion = 0;
    delegate.didReceiveRemoteNotification({{"aps", {{"alert", "hi"}}}, {"n", 1}}, [&](ferro::BackgroundFetchResult r) {
        // Notes how many notifications had been seen when the completion ran; 3 means that the
        // remote one had already reached its observer.
        seenAtCompletion = seen.size();
        results.push_back(r);
    });
    // The default centre outlives this test, so the observers are removed before the list they
    // write to goes away. This comes before the ASSERT, which could leave the function early.
    for (auto t : tokens) {
        NotificationCenter::defaultCenter().removeObserver(t);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].userInfo.at("deviceToken"), token);
    EXPECT_EQ(seen[1].userInfo.at("error"), "no service");
    // Compared as parsed JSON, so key order and spacing in the payload text do not matter.
    EXPECT_EQ(json::parse(seen[2].userInfo.at("payload")), json({{"aps", {{"alert", "hi"}}}, {"n", 1}}));
    // Comparing the whole list also checks that the completion ran exactly once.
    EXPECT_EQ(results, std::vector<ferro::BackgroundFetchResult>{ferro::BackgroundFetchResult::newData});
    EXPECT_EQ(seenAtCompletion, 3u) << "observers run before the completion";
}

TEST(AppDelegate, DesktopEntryRegistersTheSchemes)
{
    // The second scheme holds a line break, which written as it is would start a line of its own,
    // "Key=1", in the entry. It is left out, and the schemes on either side of it stay.
    std::string entry = ferro::desktopEntryText(
        {"org.ferrovane.Notes", "Notes", "/opt/my app/ferrovane", "", "", {"ferro", "bad\nKey=1", "lark"}});
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/ferro;x-scheme-handler/lark;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=\"/opt/my app/ferrovane\" %u\n"), std::string::npos)
        << entry << "no bundle: none on the line";
    EXPECT_EQ(entry.find("Key=1"), std::string::npos);
}

// Exec read back as a desktop reads it: the entry's value escapes undone
// (GKeyFile), the line split into arguments by the shell-like quoting rules,
// "%%" taken as "%": the program, the bundle as they were, then the URL's
// field code. Name and Icon read back as given.
TEST(AppDelegate, DesktopEntryRunsTheProgramOnItsBundleWhateverThePathHolds)
{
    // The paths mix characters that matter to different layers: quotes, "$", backquotes and
    // backslashes to the argument quoting, "%" to the field codes, and line breaks and tabs to the
    // key file. The last one checks that UTF-8 passes through unchanged.
    const std::vector<std::string> bundles = {
        "/opt/notes/bundle",     "/home/ann/My Apps/Notes bundle",         "/srv/a\"quote\" $HOME `cmd` \\back\\slash",
        "/tmp/100% sure/%u/%%f", "/tmp/it's (mine); & more? #1 ~/x|y<z>*", "/tmp/line\nbreak\ttab",
        "/tmp/caf\xC3\xA9",
    };
    for (const std::string &bundle : bundles) {
        SCOPED_TRACE(bundle);
        const std::string text = ferro::desktopEntryText(
            {"org.example.Notes", "My \"Notes\"\nSecond", "/opt/my app/ferrovane", bundle, "/b d/icon.png", {"notes"}});
        GKeyFile *file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
        auto value = [file](const char *key) {
            gchar *v = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
            std::string out = v ? v : "<none>";
            g_free(v);
            return out;
        };
        EXPECT_EQ(value("Name"), "My \"Notes\"\nSecond");
        EXPECT_EQ(value("Icon"), "/b d/icon.png");
        EXPECT_EQ(value("StartupWMClass"), "org.example.Notes");
        EXPECT_EQ(value("MimeType"), "x-scheme-handler/notes;");
        const std::string exec = value("Exec");
        gchar **argv = nullptr;
        gint argc = 0;
        ASSERT_TRUE(g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) << exec;
        std::vector<std::string> args;
        for (gint i = 0; i < argc; ++i) {
            std::string arg = argv[i];
            // After a pair has been reduced, the search goes on behind the "%" that was kept.
            // "%%%%f" becomes "%%f"; starting again at the same place would shrink it to "%f".
            for (std::size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) {
                arg.erase(at, 1);
            }
            args.push_back(arg);
        }
        g_strfreev(argv);
        EXPECT_EQ(args, (std::vector<std::string>{"/opt/my app/ferrovane", bundle, "%u"})) << exec;
        // No field code but the last: every "%" of the paths is doubled.
        ASSERT_EQ(exec.substr(exec.size() - 3), " %u");
        const std::string paths = exec.substr(0, exec.size() - 3);
        // Walks over each run of "%" and requires an even length. A path with "%%f" must appear as
        // "%%%%f", a run of 4; an odd run would leave a single "%" that a desktop could read as a
        // field code. A run at the very end is measured up to the end of the text.
        for (std::size_t at = paths.find('%'); at != std::string::npos;) {
            const std::size_t end = paths.find_first_not_of('%', at);
            EXPECT_EQ(((end == std::string::npos ? paths.size() : end) - at) % 2, 0u) << exec;
            at = end == std::string::npos ? end : paths.find('%', end);
        }
        g_key_file_free(file);
    }
}
