// The boot's state, observed by the root view: whether the web-view layer
// may exist, the path the web view loads first instead of the start path,
// and why the app could not start, when it could not. It belongs to the main thread: every read, write and call happens
// there (callers elsewhere go through MainQueue); it takes no lock.
#pragma once

#include <optional>
#include <string>

#include "observable.h"
#include "start_failure.h"

namespace ferro {

class BootState {
public:
    static BootState &shared();

    Observable<bool> webViewAllowed{true};
    // Not observed: read by the web view's first load, then cleared.
    std::optional<std::string> pendingWebPath;

    // Set once, when this launch's app could not start (by the boot, when
    // the install left nothing to run; by the web view, when the first page
    // failed): the web layer then shows the error page made from it, and
    // the program ends with kExitAppNotStarted.
    Observable<std::optional<StartFailure>> startFailure;
    // PHP's error text when this launch's persistent boot failed: the reason
    // given should the first page (served in classic mode) fail too.
    std::optional<std::string> bootError;
    // Why this launch has no application key, when it has none: a later
    // failure of PHP or of the first page is given as this one.
    std::optional<StartFailure> keyFailure;
    // A development (DEBUG) bundle: its error page shows the detail.
    bool debugBundle = false;

    // Sets startFailure unless it is set (the first failure is the cause).
    void failStart(StartFailure failure);

    // Sets (or clears, with none) the pending path, then allows the web view.
    void allowWebView(std::optional<std::string> loading);
};

} // namespace ferro
