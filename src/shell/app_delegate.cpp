#include "app_delegate.h"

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
    if (completion) {
        completion(BackgroundFetchResult::newData);
    }
}

void AppDelegate::open(const std::vector<std::string> &urls)
{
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

std::string desktopEntryText(const std::string &appId, const std::string &name, const std::string &exec,
                             const std::vector<std::string> &schemes)
{
    // A scheme is letters, digits, "+", "-" and "."; anything else (a line
    // break from a hand-edited .env) is left out rather than written.
    auto validScheme = [](const std::string &scheme) {
        if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) {
            return false;
        }
        for (char c : scheme) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
                return false;
            }
        }
        return true;
    };
    auto oneLine = [](std::string text) {
        std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
        return text;
    };
    std::string mime;
    for (const std::string &scheme : schemes) {
        if (validScheme(scheme)) {
            mime += "x-scheme-handler/" + scheme + ";";
        }
    }
    std::string program;
    for (char c : oneLine(exec)) {
        program += c;
        if (c == '%') {
            program += '%'; // a field code otherwise
        }
    }
    if (program.find_first_of(" \t\"") != std::string::npos) {
        std::string quoted = "\"";
        for (char c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
        program = quoted + "\"";
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           oneLine(name) +
           "\n"
           "Exec=" +
           program +
           " %u\n"
           "Terminal=false\n"
           "StartupWMClass=" +
           oneLine(appId) +
           "\n"
           "MimeType=" +
           mime + "\n";
}

} // namespace ferro
