// The platform-screen start: when the boot plan says the first screen is a
// platform screen, the start path is requested once (GET) through the
// persistent runtime, on its queue, and PHP answers by publishing an element
// tree or with a redirect that hands the app over to the web view at the
// redirect's path. A watchdog, armed right after, hands over to the web view
// at the start path when nothing has marked the app initialised within 10 s;
// it is one-shot and never cancelled. A session that ends with a status of
// 500 or more before any tree was shown is a failed start: the error page
// shows at once, and the debug log names PHP's exception.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "start_failure.h"

namespace ferro {

class PersistentPHPRuntime;

// What the answer to the platform-screen request says.
struct FerroSessionExit {
    int status = 200;                    // 200 when the status line gives no number
    std::optional<std::string> location; // the first Location header, trimmed
    // The loopback path the web view is to load: set only for a 3xx with a
    // non-empty location. An http(s)/php: location gives its path (still
    // percent-encoded, without query or fragment; "/" when it does not
    // parse); any other location is used as it is.
    std::optional<std::string> exitPath;
    // The first X-Ferro-Exception header, trimmed: PHP's exception behind a
    // failed answer, "Class: message at file:line".
    std::optional<std::string> exception;

    static FerroSessionExit parse(const std::string &answer);
};

class PlatformStart {
public:
    static constexpr std::chrono::milliseconds kWatchdogDelay{10000};
    // Sent with the start request: PHP then names the exception of a failed
    // answer in its X-Ferro-Exception header.
    static constexpr const char *kStartScreenHeader = "X-Ferro-Start-Screen";

    // The front-end side, called on the main thread. Until the web view and
    // the element UI exist these are where the hand-overs end; the defaults
    // drive BootState and AppState and leave the element UI alone.
    struct Seam {
        std::function<void(std::optional<std::string> path)> allowWebView; // none: the start path
        std::function<void(bool active)> setElementUIActive;
        std::function<bool()> isInitialized;
        std::function<void()> markInitialized;
        std::function<void(StartFailure failure)> failStart;
        // Told after the state changed: the redirect's hand-over, the
        // watchdog's fallback.
        std::function<void(const std::string &exitPath)> exitedToWeb;
        std::function<void()> fellBackToWeb;
        std::function<void()> failedToStart; // the error page's hand-over
    };

    PlatformStart();
    explicit PlatformStart(PersistentPHPRuntime &runtime, Seam seam = {},
                           std::chrono::milliseconds watchdogDelay = kWatchdogDelay);

    // Returns at once; the request runs on the runtime's queue.
    void startFerroSession(const std::string &startPath);
    // Reads the answer; a hand-over is submitted to the main queue.
    void handleFerroSessionExit(const std::string &answer, const std::string &startPath = "the start path");
    // Returns at once; the check runs on the main thread after the delay.
    void startFirstContentWatchdog();

private:
    void failedSession(const FerroSessionExit &exit, const std::string &answer, const std::string &startPath);

    struct State;
    std::shared_ptr<State> state_;
};

} // namespace ferro
