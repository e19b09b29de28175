// The app's start-up state, observed by the views: the root content may be
// built (isReadyToLoad), the splash may leave (isInitialized); both only go
// from false to true. It belongs to the main thread: every read, write and
// call happens there (callers elsewhere go through MainQueue); it takes no
// lock. The boot's state beside it is in boot_state.h.
#pragma once

#include <chrono>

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

} // namespace ferro
