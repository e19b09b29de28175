// Browser sign-in: the sign-in page in a window of ours (its own web context
// and a persistent sign-in network session in Application Support) that
// ends when the page navigates to the callback scheme (FERROVANE_DEEPLINK_SCHEME
// of the installed app's .env, default "ferro"). That URL goes to the deep-link
// router on the main thread, as if the desktop had opened the app with it.
//
// One session at a time: a new one closes the old window, and only the
// current session's window can deliver; a closed, superseded or finished
// session delivers nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace ferro {

class WebAuthManager {
public:
    static WebAuthManager &shared();

    void startAuthSession(const std::string &url);
    // Read afresh from <Documents>/app/.env each time.
    std::string getDeeplinkScheme();

    bool hasActiveSession() const { return current_ != 0; }

    // Called with each sign-in window once shown.
    void setWindowHookForTesting(std::function<void(GtkWindow *, WebKitWebView *)> hook);

    // From a sign-in window: session 'generation' navigated to 'url' of the
    // callback scheme / its window was closed. Stale sessions are ignored.
    void complete(std::uint64_t generation, const std::string &url);
    void closed(std::uint64_t generation);
    const std::string &callbackScheme() const { return scheme_; }

private:
    WebAuthManager() = default;

    std::uint64_t current_ = 0; // the session that may deliver; 0: none
    std::uint64_t last_ = 0;
    GtkWindow *window_ = nullptr;
    std::string scheme_;
    std::function<void(GtkWindow *, WebKitWebView *)> hook_;
};

} // namespace ferro
