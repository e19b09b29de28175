// The "webview" element: a WebKitGTK view inside a native screen. With
// "php" true it shows the app's own pages from php://127.0.0.1, served by a
// PHP runtime of its own (a web-view slot, made by the window's answerer
// factory) through a scheme handler bound to it; otherwise it shows "html"
// or the address "src" in a session of its own that keeps nothing, with
// page scripts only when "javascript" is true.
// Committed navigations go to "on_navigated" with the whole address. Main
// thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "node_renderer.h"
#include "request_answerer.h"

namespace ferro {

// What the element takes from the app's window: the web context on which
// the php scheme is served, the app's persistent session, the page scripts
// of the app's web view, the app's start path and the factory of each PHP
// view's own runtime. Unset ones fall back to a context and an ephemeral
// session of the element's own, no scripts, "/" and, for want of a
// runtime, PHP views whose every request is answered 503.
struct WebviewElementServices {
    std::function<WebKitWebContext *()> phpContext;
    std::function<WebKitNetworkSession *()> dataStore;
    std::function<void(WebKitWebView *)> addPageScripts;
    std::function<std::string()> startPath;
    RequestAnswererFactory makeAnswerer;
};
void setWebviewElementServices(WebviewElementServices services);

// Opens an address outside the app (default: the desktop's handler for it).
using ExternalLauncher = std::function<void(const std::string &url)>;
void setWebviewExternalLauncher(ExternalLauncher launcher);

std::unique_ptr<NodeContent> makeWebviewContent(const FerroUINode &node);

// For tests: the web view inside an element's widget (null when none), and
// its PHP runtime (null for a plain view).
WebKitWebView *webviewElementView(GtkWidget *widget);
std::shared_ptr<RequestAnswerer> webviewElementRuntime(GtkWidget *widget);
// The source id of the running load's time-out (60 s), 0 when none.
guint webviewElementLoadTimer(GtkWidget *widget);

} // namespace ferro
