// Where every URL handed to the app ends (a custom-scheme link, an http(s)
// link, a sign-in callback): it becomes a path of the PHP app and goes to the
// front end that shows the app, as a "__deeplink" event to the platform
// screens or as a navigation of the web view. A link that arrives before PHP
// and a front end are ready waits, one at a time (the last one wins), and is
// delivered once when both are. The companion links (lark://ferro,
// lark://webview?stop=1, lark://webview?host=..&port=..) switch between the
// companion dev server in the web view and the platform screens; they never
// wait.
//
// Paths stay percent-encoded as the link wrote them (characters a URL path
// cannot hold are encoded), so that a link put back into a php://127.0.0.1
// URL means what it meant. Links are logged without their query and
// fragment: those may carry sign-in codes.
//
// Called on the main thread; hasPendingURL() may be read from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ferro {

class DeepLinkRouter {
public:
    static DeepLinkRouter &shared();
    DeepLinkRouter();
    DeepLinkRouter(const DeepLinkRouter &) = delete;
    DeepLinkRouter &operator=(const DeepLinkRouter &) = delete;

    // The neighbours the router drives. Until the element UI and the
    // companion session exist the defaults stand in: the element UI is a
    // flag kept here (its false-to-true change replays the pending link, as
    // the UI bridge's change handler will), events to it are dropped, and
    // the companion calls do nothing.
    struct Hooks {
        std::function<bool()> isElementUIActive;
        // Main thread. The owner of the flag must call
        // replayPendingDeepLink() when it turns from false to true.
        std::function<void(bool)> setElementUIActive;
        std::function<void(const std::string &eventName, const std::string &payloadJson)> sendFerroEvent;
        std::function<void(const std::string &host, const std::string &port)> startCompanion;
        std::function<void()> stopCompanion;
    };
    void setHooks(Hooks hooks);

    // The app's own link scheme: a custom-scheme link of any other scheme
    // (another app's) is ignored; web links and the companion links pass.
    // Unset, every scheme passes. Lower case.
    void setLinkScheme(std::optional<std::string> scheme);

    void handle(const std::string &url);
    void markWebViewReady();
    void markPhpReady();
    bool hasPendingURL() const;
    void replayPendingDeepLink();

    // The link's path of the PHP app ("/orders/12?tab=2"), none for text
    // that is no URL. Custom scheme with a host: "/" + host + path; else the
    // path, or "/". The query follows after "?" (an empty one as a lone "?").
    static std::optional<std::string> normalizedPath(const std::string &url);
    // The URL without query and fragment (and user info), for log lines.
    static std::string redactedForLog(std::string_view url);

    static constexpr const char *kOrigin = "php://127.0.0.1";
    static constexpr const char *kDeepLinkEvent = "__deeplink";
    static constexpr const char *kRedirectToURLNotification = "RedirectToURLNotification";
    static constexpr const char *kNavigateWithInertiaNotification = "NavigateWithInertiaNotification";

private:
    struct Snapshot {
        bool webViewReady, phpReady;
        std::optional<std::string> pending;
    };
    Snapshot snapshot() const;
    bool elementUIActive() const;
    void setElementUIActive(bool active);
    void processPendingURLIfReady();
    void dispatchFerroUIDeepLink(const std::string &path, const std::optional<std::string> &externalURL);
    void redirectToURL(const std::string &url);
    void navigateWithInertia(const std::string &path);
    void log(const std::string &line);

    mutable std::mutex mutex_; // the three fields: the boot thread reads hasPendingURL
    std::optional<std::string> pendingURL_;
    bool isWebViewReady_ = false;
    bool isPhpReady_ = false;

    Hooks hooks_;
    std::optional<std::string> linkScheme_;
    bool standInElementUIActive_ = false;
};

} // namespace ferro
