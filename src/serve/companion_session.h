// Companion mode: the main web view's requests go over plain HTTP to a
// development server named by the last companion link. Such a link hands
// every request and session cookie to the named host, so the mode starts
// only where the app allows it (a development bundle); every switch is
// logged.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace ferro {

class LarkWebViewSession {
public:
    static LarkWebViewSession &shared();

    // False (and nothing changes) while starting is not allowed.
    bool start(const std::string &host, const std::string &port);
    void stop();

    std::string host() const;
    std::string port() const;
    bool isActive() const;

    // Whether a companion link may switch the mode on; the app shell allows
    // it for a development bundle (version "DEBUG"). Off by default.
    void setStartAllowed(std::function<bool()> allowed);
    // Where the switch lines go (the debug log); the console by default.
    void setLogSink(std::function<void(const std::string &)> sink);

private:
    LarkWebViewSession() = default;
    void log(const std::string &line);

    mutable std::mutex lock_;
    std::string host_;
    std::string port_;
    bool active_ = false;
    std::function<bool()> allowed_;
    std::function<void(const std::string &)> sink_;
};

} // namespace ferro
