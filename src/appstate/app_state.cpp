/*
 * Raises the two start-up flags, logging each milestone first; the shared instance is created on
 * first use and never deleted, so references stay valid.
 */
#include "app_state.h"

#include "debug_logger.h"

namespace ferro {

AppState &AppState::shared()
{
    static AppState *state = new AppState;
    return *state;
}

void AppState::markReadyToLoad()
{
    DebugLogger::shared().log("📱 AppState: ready to load WebView");
    isReadyToLoad.set(true);
}

void AppState::markInitialized()
{
    DebugLogger::shared().log("📱 AppState: marking as initialized");
    isInitialized.set(true, Animation::easeInOut(kSplashFade));
}

} // namespace ferro
