// The decisions of the "webview" element without the toolkit: where a
// navigation goes, which address a PHP view shows, when plain content is
// loaded again, and whether a crashed page is reloaded.
#pragma once

#include <deque>
#include <optional>
#include <string>

namespace ferro {

enum class WebviewKind { php, plain };

// The frame a navigation is for. WebKitGTK names no frame when it asks
// about a navigation action ('unknown'); the response of a page tells main
// frame from sub-frame; a link that asks for a new window has no target.
enum class WebviewFrame { unknown, main, sub, noTarget };

enum class WebviewAction {
    allow,
    openOutside, // cancel here, hand the address to the desktop
    cancel,
    decideAtResponse, // allow for now; the response says main frame or not
};

struct WebviewDecision {
    WebviewAction action = WebviewAction::cancel;
    std::string log; // the console line, or empty
    bool operator==(const WebviewDecision &) const = default;
};

// The scheme of an address, lower-cased; none when it has none.
std::optional<std::string> schemeOf(const std::string &url);

// "http", "https", "data" or "about", any case.
bool isLoadableScheme(const std::optional<std::string> &scheme);

// One navigation. A PHP view shows php, about and data pages in its main
// frame; http, https, mailto, tel and sms go to the desktop, and only when
// the user asked for them (a page script cannot launch the browser);
// anything else is cancelled. A plain view loads only loadable schemes in
// its main frame and opens nothing outside. Sub-frames load what they like
// but file: (a frame must not read the user's files). With no frame named,
// a plain view holds every frame to the main frame's schemes, and a PHP
// view sends what the user asked for (a link clicked) out from any frame.
WebviewDecision decideWebviewNavigation(WebviewKind kind, WebviewFrame frame, const std::optional<std::string> &url,
                                        bool userGesture);

// The path a PHP view shows: "src" when it starts with "/", else the app's
// start path.
std::string webviewStartPath(const std::string &src, const std::string &appStartPath);

// What a plain view shows, as one text: it loads again when this changes.
std::string webviewContentSignature(const std::string &src, const std::string &html);

// A page whose web process keeps crashing is reloaded at most 'limit' times
// within 'window' seconds, then left blank.
class CrashReloadBudget {
public:
    static constexpr int kLimit = 3;
    static constexpr double kWindowSeconds = 30;
    // Whether a crash at 'now' (seconds, any steady clock) may reload; a
    // reload allowed is counted.
    bool allowReload(double now);

private:
    std::deque<double> reloads_;
};

} // namespace ferro
