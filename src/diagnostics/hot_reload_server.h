// The hot-reload trigger: a TCP listener whose every accepted connection
// becomes one "ReloadWebViewNotification" on the main queue. Nothing is read
// or written; the connection is closed at once. It runs on a thread of its
// own ("HotReloadServer") with its own GLib main context.
//
// Any connection reboots the app's PHP runtime, so the listener binds the
// loopback addresses only (127.0.0.1, and ::1 when it can) unless
// FERROVANE_HOT_RELOAD_ALL_INTERFACES=1 opts in to every interface. A
// release bundle does not listen at all (see wantedForLaunch).
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ferro {

inline constexpr const char *reloadWebViewNotification = "ReloadWebViewNotification";

class HotReloadServer {
public:
    static constexpr std::uint16_t defaultPort = 9999;
    static constexpr int maxRetries = 15;

    struct Options {
        std::uint16_t port = defaultPort;
        // Every interface instead of loopback only; default from
        // FERROVANE_HOT_RELOAD_ALL_INTERFACES.
        bool allInterfaces = allInterfacesFromEnvironment();
        // Where the log lines go (default: standard output).
        std::function<void(std::string_view)> log;
        // Runs 'retry' after 'delay' on the server's thread (default: a
        // timeout source on its context). Tests run it at once.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> retry)> scheduleRetry;
        // Posts the reload notification (default: through the main queue to
        // the default notification centre).
        std::function<void()> postNotification;
    };

    static bool allInterfacesFromEnvironment();
    // Whether a launch starts the listener: a development ("DEBUG") bundle,
    // or FERROVANE_HOT_RELOAD=1. A release bundle never listens, as any
    // local process or web page could otherwise restart the app's PHP and
    // end its running queue jobs.
    static bool wantedForLaunch(bool debugBundle);

    // The process's server, on port 9999.
    static HotReloadServer &shared();

    explicit HotReloadServer(Options options);
    HotReloadServer() : HotReloadServer(Options{}) {}
    ~HotReloadServer(); // closes the listener and ends the thread
    HotReloadServer(const HotReloadServer &) = delete;
    HotReloadServer &operator=(const HotReloadServer &) = delete;

    // Both return at once; the work runs on the server's thread.
    void start();
    void stop();

    std::uint16_t port() const { return options_.port; }

private:
    void runOnServerThread(std::function<void()> work);
    void startOnThread();
    void stopOnThread();
    void fail(const std::string &error);
    // Stops and closes the listener, if any (server thread).
    void closeListener();
    void logLine(const std::string &line);
    static gboolean incoming(GSocketService *, GSocketConnection *connection, GObject *, gpointer self);

    Options options_;
    GMainContext *context_ = nullptr;
    GMainLoop *loop_ = nullptr;
    std::thread thread_;
    // Server thread only.
    GSocketService *listener_ = nullptr;
    int retryCount_ = 0;
};

} // namespace ferro
