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
    // PHP ran without its key: that is what failed, whatever PHP said of it.
    if (keyFailure &&
        (failure.cause == StartFailure::Cause::PhpError || failure.cause == StartFailure::Cause::FirstPage)) {
        StartFailure named = *keyFailure;
        if (!failure.detail.empty()) {
            named.detail += "\n\n" + failure.detail;
        }
        failure = std::move(named);
    }
    startFailure.set(std::move(failure));
}

void BootState::allowWebView(std::optional<std::string> loading)
{
    pendingWebPath = std::move(loading);
    webViewAllowed.set(true);
}

} // namespace ferro
