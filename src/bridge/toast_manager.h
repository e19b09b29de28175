// Toasts: short texts in a dark rounded box near the bottom of the app
// window that fade in (0.5 s), stay for their duration and fade out (0.5 s,
// ease-out). One at a time, in the order asked for; the rest wait. They lie
// in the app window's overlay (BridgeUIHost), above web pages and platform
// screens alike; a text too long for the window is cut with an ellipsis so
// the box always fits inside it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace ferro {

class ToastManager {
public:
    static ToastManager &shared();

    // Any thread. Without a duration, calculateDuration decides.
    void show(const std::string &message, std::optional<double> duration = std::nullopt);

    // min(max(2 + words / 3, 2), 10) seconds; words are split at " " only.
    static double calculateDuration(const std::string &message);

    // Called on the main thread when a toast's box enters the window
    // (shown = true) and when it has left it.
    void setEventHookForTesting(std::function<void(bool shown, const std::string &message)> hook);

private:
    ToastManager() = default;
    void showNextToastIfPossible();
    void displayToast(const std::string &message, double duration);
    void finish();

    struct Entry {
        std::string message;
        double duration;
    };
    // Main thread only.
    std::deque<Entry> toastQueue_;
    bool isShowingToast_ = false;
    std::function<void(bool, const std::string &)> hook_;
};

} // namespace ferro
