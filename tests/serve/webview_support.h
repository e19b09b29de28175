// A real WebKitGTK web view with the php scheme handler, for the end-to-end
// tests: the example app installed in a temporary folder and booted in the
// persistent runtime, page loads and page scripts driven from the test.
#pragma once

#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scheme_handler.h"

namespace serve_test {

struct App {
    std::filesystem::path root, app, support;
};

// Unpacks the example bundle, points the runtime context at it, boots the
// persistent runtime and migrates. False with a message on failure.
bool installAndBoot(App &app, std::string *error);
void shutdownRuntime(const App &app);

struct LoadResult {
    bool ok = false;
    std::string error;
    std::string uri;
};

// Loads 'uri' into any view and waits for the end of the load.
LoadResult loadInView(WebKitWebView *view, const std::string &uri);

// What an async page function gave back: its text, or the script's error.
struct PageAnswer {
    bool done = false;
    std::string text;
    std::string error;
};

// Starts 'body' as an async function in the page of any view; 'answer'
// (which must outlive the call) is filled once it ends. The caller waits
// in its own way.
void startPageCall(WebKitWebView *view, const std::string &body, PageAnswer &answer);

class WebViewHarness {
public:
    WebViewHarness();
    ~WebViewHarness();

    LoadResult load(const std::string &uri);
    // Runs an async function body in the page ("return JSON.stringify(...)").
    nlohmann::json call(const std::string &body);
    // Pumps the main loop until 'done' or the deadline; false on time-out.
    static bool spin(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(60));
    std::vector<ferro::StoredCookie> cookies();

    WebKitWebView *view() const { return view_; }
    WebKitWebContext *context() const { return context_; }
    std::shared_ptr<ferro::PHPSchemeHandler> handler() const { return handler_; }
    std::vector<std::string> redirects; // external redirects handed to the view

private:
    WebKitNetworkSession *session_ = nullptr;
    WebKitWebContext *context_ = nullptr;
    WebKitWebView *view_ = nullptr;
    GtkWidget *window_ = nullptr;
    std::shared_ptr<ferro::CookieStore> store_;
    std::shared_ptr<ferro::PHPSchemeHandler> handler_;
};

std::string sha256Hex(const std::string &bytes);

} // namespace serve_test
