// The app's start-up state, observed by the views. AppState: the root
// content may be built (isReadyToLoad), the splash may leave (isInitialized);
// both only go from false to true. BootState: whether the web-view layer may
// exist, and the path the web view loads first instead of the start path.
// Both belong to the main thread: every read, write and call happens there
// (callers elsewhere go through MainQueue); neither takes a lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "observable.h"

namespace ferro {

class AppState {
public:
    static AppState &shared();

    Observable<bool> isReadyToLoad{false};
    Observable<bool> isInitialized{false};

    // The splash fades out with this curve when isInitialized turns true.
    static constexpr std::chrono::milliseconds kSplashFade{300};

    void markReadyToLoad();
    void markInitialized();
};

class BootState {
public:
    static BootState &shared();

    Observable<bool> webViewAllowed{true};
    // Not observed: read by the web view's first load, then cleared.
    std::optional<std::string> pendingWebPath;

    // Sets (or clears, with none) the pending path, then allows the web view.
    void allowWebView(std::optional<std::string> loading);
};

} // namespace ferro
