// Opening an address outside the app: the desktop's handler for its scheme
// (the browser for http and https, the mail program for mailto, ...). The
// caller never waits for the handler to start; the main thread must not.
#pragma once

#include <functional>
#include <string>

namespace ferro {

// Whether the handler was started, and when not, why (GIO's words).
using OpenOutsideDone = std::function<void(bool opened, const std::string &why)>;

// Asks the desktop to open 'url' and returns at once. 'done', when given,
// runs later on the main context that is the calling thread's default (the
// main loop's, for callers on the main thread), never before this returns.
void openOutsideApp(const std::string &url, OpenOutsideDone done = {});

} // namespace ferro
