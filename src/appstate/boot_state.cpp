#include "boot_state.h"

namespace ferro {

BootState &BootState::shared()
{
    static BootState *state = new BootState;
    return *state;
}

void BootState::failStart(StartFailure failure)
{
    if (startFailure.get()) {
        return;
    }
    startFailure.set(std::move(failure));
}

void BootState::allowWebView(std::optional<std::string> loading)
{
    pendingWebPath = std::move(loading);
    webViewAllowed.set(true);
}

} // namespace ferro
