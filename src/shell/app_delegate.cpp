/*
 * Passes links and push events from the desktop to the rest of the app, and writes the desktop
 * entry that makes the app a target for its schemes. open is the entry for URLs: its first call
 * treats them as launch values, later calls as events of a running app, and both ways end in the
 * DeepLinkRouter. Push events go out as notifications instead. The desktop entry functions at the
 * end share no state with the delegate.
 */
#include "app_delegate.h"

#include <algorithm>
#include <cctype>

#include "debug_logger.h"
#include "deep_link_router.h"
#include "notification_center.h"

namespace ferro {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

AppDelegate::AppDelegate() : AppDelegate(DeepLinkRouter::shared()) {}

AppDelegate::AppDelegate(DeepLinkRouter &router) : router_(router) {}

bool AppDelegate::isWebLink(std::string_view url)
{
    return startsWithNoCase(url, "https://") || startsWithNoCase(url, "http://");
}

// The two launch values are independent: with both set, the custom scheme URL reaches the router
// first and the web link second. Only redacted forms are logged.
bool AppDelegate::didFinishLaunching(const LaunchOptions &options)
{
    if (options.url) {
        DebugLogger::shared().log("📱 AppDelegate: Cold start with custom scheme URL: " +
                                  DeepLinkRouter::redactedForLog(*options.url));
        router_.handle(*options.url);
    }
    if (options.userActivity && options.userActivity->activityType == UserActivity::kBrowsingWeb &&
        options.userActivity->webpageURL) {
        DebugLogger::shared().log("📱 AppDelegate: Cold start with Universal Link: " +
                                  DeepLinkRouter::redactedForLog(*options.userActivity->webpageURL));
        router_.handle(*options.userActivity->webpageURL);
    }
    return true;
}

// Hands the link on even while the router has a pending URL, unlike handleUserActivity.
bool AppDelegate::continueUserActivity(const UserActivity &activity)
{
    if (activity.activityType != UserActivity::kBrowsingWeb || !activity.webpageURL) {
        return false;
    }
    router_.handle(*activity.webpageURL);
    return true;
}

bool AppDelegate::openURL(const std::string &url)
{
    router_.handle(url);
    return true;
}

void AppDelegate::didRegisterForRemoteNotifications(std::string_view deviceToken)
{
    NotificationCenter::defaultCenter().post(AppNotifications::didRegisterForRemoteNotifications,
                                             {{"deviceToken", std::string(deviceToken)}});
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const std::string &error)
{
    NotificationCenter::defaultCenter().post(AppNotifications::didFailToRegisterForRemoteNotifications,
                                             {{"error", error}});
}

void AppDelegate::didReceiveRemoteNotification(const nlohmann::json &userInfo,
                                               const std::function<void(BackgroundFetchResult)> &completion)
{
    NotificationCenter::defaultCenter().post(
        AppNotifications::didReceiveRemoteNotification,
        {{"payload", userInfo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}});
    // The completion is optional and runs after the post, reporting newData whatever the observers
    // did.
    if (completion) {
        completion(BackgroundFetchResult::newData);
    }
}

void AppDelegate::open(const std::vector<std::string> &urls)
{
    // Any first call counts as the launch, even one with an empty list, so URLs that come later
    // take the running path.
    if (!launched_) {
        launched_ = true;
        // Each URL is one launch value; the router keeps the last it cannot
        // deliver yet.
        for (const std::string &url : urls) {
            if (isWebLink(url)) {
                didFinishLaunching({std::nullopt, UserActivity{UserActivity::kBrowsingWeb, url}});
            } else {
                didFinishLaunching({url, std::nullopt});
            }
        }
        return;
    }
    for (const std::string &url : urls) {
        if (isWebLink(url)) {
            handleUserActivity({UserActivity::kBrowsingWeb, url});
        } else {
            handleOpenURL(url);
        }
    }
}

// False means the URL was not passed on: a URL already pending in the router keeps its place. The
// launch path has no such check, so there a later URL does reach the router.
bool AppDelegate::handleOpenURL(const std::string &url)
{
    if (router_.hasPendingURL()) {
        return false;
    }
    router_.handle(url);
    return true;
}

bool AppDelegate::handleUserActivity(const UserActivity &activity)
{
    if (activity.activityType != UserActivity::kBrowsingWeb || !activity.webpageURL || router_.hasPendingURL()) {
        return false;
    }
    router_.handle(*activity.webpageURL);
    return true;
}

namespace {

// A value of a desktop entry is one line: a backslash, a line break or a tab
// is written as its escape.
std::string entryValue(std::string_view text)
{
    // Escaping the backslash keeps the text reversible: a typed backslash and "n" become two
    // backslashes and "n", distinct from a line break.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// Makes one word of an Exec line in two steps, first doubling "%", then quoting if needed: "50%
// off" becomes "50%% off" inside double quotes.
std::string desktopExecArgument(std::string_view argument)
{
    // A literal "%" would start a field code.
    std::string arg;
    for (char c : argument) {
        arg += c;
        if (c == '%') {
            arg += '%';
        }
    }
    // An empty argument has to be quoted too, as without the quotes it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    // Inside the quotes these four characters still have a meaning and need a backslash; the
    // others are covered by the quotes.
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string desktopEntryText(const DesktopEntry &entry)
{
    // A scheme is letters, digits, "+", "-" and "."; anything else (a line
    // break from a hand-edited .env) is left out rather than written.
    auto validScheme = [](const std::string &scheme) {
        // The first character must be a letter, so "1app" is left out. The empty test also guards
        // scheme[0].
        if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) {
            return false;
        }
        return std::all_of(scheme.begin(), scheme.end(),
                           [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
    };
    // Each valid scheme adds one entry ending in ";": "foo" gives "x-scheme-handler/foo;". With
    // none valid the MimeType line is written empty.
    std::string mime;
    for (const std::string &scheme : entry.schemes) {
        if (validScheme(scheme)) {
            mime += "x-scheme-handler/" + scheme + ";";
        }
    }
    std::string exec = desktopExecArgument(entry.program);
    if (!entry.bundle.empty()) {
        exec += " " + desktopExecArgument(entry.bundle);
    }
    // Exec is escaped twice, as an argument and then as an entry value: "$" becomes "\$" and lands
    // in the file as "\\$". The " %u" is added after both, or its "%" would be doubled and no URL
    // passed.
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" +
                       entryValue(entry.name) + "\nExec=" + entryValue(exec) + " %u\n";
    if (!entry.icon.empty()) {
        text += "Icon=" + entryValue(entry.icon) + "\n";
    }
    text += "Terminal=false\n"
            "StartupWMClass=" +
            entryValue(entry.appId) + "\nMimeType=" + mime + "\n";
    return text;
}

} // namespace ferro
