// The app's delegate: every URL that reaches the app (at a cold start, on a
// request to open one, as a web link) goes to the deep-link router, and the
// remote-notification callbacks are re-posted as app notifications that
// other code may observe. This desktop has no remote notifications: nothing
// calls those callbacks, and the names are declared for observers only.
//
// On the desktop, URLs arrive as command-line arguments or through
// GApplication's "open" (a second instance forwards them to the first).
// The first batch, before the boot has finished, takes the delegate's rule
// (every URL is routed; the router keeps the last that cannot be delivered
// yet); later ones take the window's rule (a URL is dropped while another
// one waits). http(s) URLs count as web links, everything else as
// custom-scheme links. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferro {

class DeepLinkRouter;

namespace AppNotifications {
inline constexpr const char *didRegisterForRemoteNotifications = "Ferrovane.didRegisterForRemoteNotifications";
inline constexpr const char *didFailToRegisterForRemoteNotifications =
    "Ferrovane.didFailToRegisterForRemoteNotifications";
inline constexpr const char *didReceiveRemoteNotification = "Ferrovane.didReceiveRemoteNotification";
inline constexpr const char *didFinishLaunching = "Ferrovane.didFinishLaunching";
inline constexpr const char *didBecomeActive = "Ferrovane.didBecomeActive";
inline constexpr const char *didEnterBackground = "Ferrovane.didEnterBackground";
} // namespace AppNotifications

struct UserActivity {
    static constexpr const char *kBrowsingWeb = "NSUserActivityTypeBrowsingWeb";
    std::string activityType;
    std::optional<std::string> webpageURL;
};

struct LaunchOptions {
    std::optional<std::string> url;           // a custom-scheme link the app was started with
    std::optional<UserActivity> userActivity; // a web link the app was started with
};

enum class BackgroundFetchResult { newData, noData, failed };

class AppDelegate {
public:
    // Over the shared router.
    AppDelegate();
    explicit AppDelegate(DeepLinkRouter &router);

    bool didFinishLaunching(const LaunchOptions &options);
    bool continueUserActivity(const UserActivity &activity);
    bool openURL(const std::string &url);

    void didRegisterForRemoteNotifications(std::string_view deviceToken);
    void didFailToRegisterForRemoteNotifications(const std::string &error);
    // "payload" carries the notification's whole user info as JSON text.
    void didReceiveRemoteNotification(const nlohmann::json &userInfo,
                                      const std::function<void(BackgroundFetchResult)> &completion);

    // URLs handed to the program (GApplication "open", or its arguments):
    // the first call routes them as a cold start, later calls as the
    // window's open-URL handler.
    void open(const std::vector<std::string> &urls);

    // The window's handlers: ignored while a link is pending.
    bool handleOpenURL(const std::string &url);
    bool handleUserActivity(const UserActivity &activity);

    static bool isWebLink(std::string_view url);

private:
    DeepLinkRouter &router_;
    bool launched_ = false;
};

// The .desktop entry that starts the app from the desktop's launcher and
// makes the desktop hand the app's link schemes to it
// (MimeType=x-scheme-handler/<scheme>;...). Exec runs 'program' on 'bundle'
// and passes the URL as the last argument (%u); Name, Icon and
// StartupWMClass (the window's class, the app id) tell the desktop which
// window is this app's.
struct DesktopEntry {
    std::string appId;
    std::string name;
    std::string program; // absolute path of the executable
    std::string bundle;  // absolute path of the app bundle folder; empty: none
    std::string icon;    // an absolute file path or an icon name; empty: none
    std::vector<std::string> schemes;
};
std::string desktopEntryText(const DesktopEntry &entry);

// One argument of an Exec line as the Desktop Entry rules want it: "%"
// doubled, and the argument in double quotes (with ", `, $ and \ escaped)
// when it holds a reserved character. The entry's value escapes are applied
// to the whole line after this.
std::string desktopExecArgument(std::string_view argument);

} // namespace ferro
