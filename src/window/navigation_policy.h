// The web view's navigation policy, without the toolkit: where a
// navigation goes (inside the view, rewritten to the php origin, or out to
// the desktop's browser), and which texts are URLs the view can load.
#pragma once

#include <optional>
#include <string>

namespace ferro {

inline constexpr const char *kPhpOrigin = "php://127.0.0.1";
inline constexpr const char *kRedirectToURLNotification = "RedirectToURLNotification";
inline constexpr const char *kNavigateWithInertiaNotification = "NavigateWithInertiaNotification";
inline constexpr const char *kReloadWebViewNotification = "ReloadWebViewNotification";

struct NavigationDecision {
    enum class Kind {
        Allow,        // the view performs it
        Redirect,     // cancel, and load 'url' (the php origin) instead
        OpenExternal, // cancel, and open 'url' outside the app
        Cancel,       // cancel, nothing else
    };
    Kind kind = Kind::Allow;
    std::string url;
    bool operator==(const NavigationDecision &) const = default;
};

// The policy for one navigation action. http(s) to exactly 127.0.0.1 (or to
// the companion host while the companion session is active) is rewritten to
// php://127.0.0.1 with the same path, query and fragment and no port; other
// http(s), tel, mailto, sms, facetime and facetime-audio links leave the
// app; every other scheme is allowed. "localhost" is not the loopback text.
NavigationDecision decideNavigationPolicy(const std::optional<std::string> &url, bool companionActive,
                                          const std::string &companionHost);

// "php://127.0.0.1" + path when that is a valid absolute URL.
std::optional<std::string> phpOriginURL(const std::string &path);

// Whether a text is an absolute URL the view can load.
bool isLoadableURL(const std::string &url);

} // namespace ferro
