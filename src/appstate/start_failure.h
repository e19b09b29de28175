// Why this launch's app could not start, and the page of ours that the
// window shows for it in place of the app: what failed in plain words and
// where the debug log is; the failing part's own error text only in a
// development (DEBUG) bundle's page. Toolkit-free.
#pragma once

#include <string>

namespace ferro {

struct StartFailure {
    enum class Cause {
        Install,    // the bundle's app could not be installed: nothing to run
        Incomplete, // the bundle's app lacks files it needs, so it was refused
        PhpError,   // PHP failed to boot the app, and its first page failed
        FirstPage,  // the first page failed (an error status or no answer)
        KeyRead,    // the application key could not be read: PHP ran without one
        KeyStore,   // a new application key could not be stored: PHP ran without one
    };
    Cause cause = Cause::FirstPage;
    // The failing part's own words: the installer's or PHP's error text, or
    // the first page's status.
    std::string detail;
};

// The exit status of a launch whose app could not start.
inline constexpr int kExitAppNotStarted = 3;

// "The app could not start: ..." in plain words.
std::string startFailureMessage(const StartFailure &failure);

// The error page as HTML: the message, the debug log's path and, when
// 'showDetail', the detail. Every text in it is escaped (and made valid
// UTF-8).
std::string startFailurePage(const StartFailure &failure, const std::string &logPath, bool showDetail);

} // namespace ferro
