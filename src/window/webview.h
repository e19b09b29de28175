// The app's web views and what every one of them gets: one persistent
// network session (cookies and storage survive launches), the web context
// on which the "php" scheme is served by the PHP scheme handler, the page
// scripts (console capture, safe-area stylesheet, the Ferro helper), the
// inspector, and the coordinator as navigation delegate. Main thread only.
#pragma once

#include <webkit/webkit.h>

namespace ferro {

class WebView {
public:
    class Coordinator;

    // The one persistent network session of every web view of the app; its
    // data and cache live under Application Support ("webkit/").
    static WebKitNetworkSession *dataStore();
    // The web context whose views load php:// through the scheme handler.
    static WebKitWebContext *webContext();

    // Console capture in every frame with its "console" handler, and the
    // inspector enabled.
    static void addDebugSupport(WebKitWebView *view, Coordinator &coordinator);
    // The safe-area stylesheet (document start) and the Ferro helper
    // (document end), main frame only. Other web views of the app use it too.
    static void addFerroHelper(WebKitWebView *view);
    // Makes the coordinator the view's navigation delegate (policy and load
    // signals); no back or forward swipes.
    static void addSwipeGestureSupport(WebKitWebView *view, Coordinator &coordinator);
};

} // namespace ferro
