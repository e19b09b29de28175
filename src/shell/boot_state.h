// The boot's state, observed by the root view: whether the web-view layer
// may exist, and the path the web view loads first instead of the start
// path. It belongs to the main thread: every read, write and call happens
// there (callers elsewhere go through MainQueue); it takes no lock.
#pragma once

#include <optional>
#include <string>

#include "observable.h"

namespace ferro {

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
