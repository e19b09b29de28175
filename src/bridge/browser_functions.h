// "Browser.Open" hands a URL to the desktop's handler for its scheme (never
// a file: or php: URL); "Browser.OpenInApp" shows an http(s) page in a
// window of ours whose web view has its own web context and network session:
// no php scheme, no message handlers, no cookies shared with the app, so an
// outside page can never reach the app's origin. Both wait up to 2 s for the
// main thread's outcome; the state of that wait is owned jointly, so an
// outcome arriving later touches nothing freed. "Browser.OpenAuth" queues a
// sign-in (web_auth_manager.h) and answers at once.
#pragma once

#include <functional>
#include <string>

#include "bridge_registry.h"
#include "browser_rules.h" // readURL

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace ferro::BrowserFunctions {

// A web view for pages from outside, with a context and a persistent network
// session of its own (one pair for the in-app browser, one for sign-in);
// the in-app browser's keeps to http(s) navigations, the sign-in window
// sets its own rule. Main thread.
WebKitWebView *makeOutsideWebView(bool forSignIn);

// Called on the main thread with each in-app browser window once shown.
void setInAppBrowserHookForTesting(std::function<void(GtkWindow *, WebKitWebView *)> hook);

class Open : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class OpenInApp : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class OpenAuth : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

} // namespace ferro::BrowserFunctions
