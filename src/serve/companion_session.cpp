/*
 * Holds the switch for companion mode, together with the host and port it points at, in one
 * process-wide object. start asks the installed permission callback first and only then stores the
 * address and turns the mode on; stop clears all three values together. One mutex guards the
 * fields, and callbacks are copied under it but called after it is released.
 */
#include "companion_session.h"

#include "console_log.h"

namespace ferro {

LarkWebViewSession &LarkWebViewSession::shared()
{
    static LarkWebViewSession session;
    return session;
}

void LarkWebViewSession::log(const std::string &line)
{
    // The sink runs outside the lock because std::mutex is not recursive: a sink that called
    // host() or isActive() would otherwise block on its own thread.
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard<std::mutex> guard(lock_);
        sink = sink_;
    }
    if (sink) {
        sink(line);
    } else {
        consoleLog(line);
    }
}

bool LarkWebViewSession::start(const std::string &host, const std::string &port)
{
    std::function<bool()> allowed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        allowed = allowed_;
    }
    // With no callback installed the start is refused, so setStartAllowed has to come before the
    // first start.
    if (!allowed || !allowed()) {
        log("🌐 LarkWebViewSession START refused for " + host + ":" + port + " (not a development bundle)");
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        host_ = host;
        port_ = port;
        active_ = true;
    }
    log("🌐 LarkWebViewSession START " + host + ":" + port);
    return true;
}

void LarkWebViewSession::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        active_ = false;
        host_.clear();
        port_.clear();
    }
    log("🌐 LarkWebViewSession STOP");
}

std::string LarkWebViewSession::host() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return host_;
}

std::string LarkWebViewSession::port() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return port_;
}

bool LarkWebViewSession::isActive() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return active_;
}

void LarkWebViewSession::setStartAllowed(std::function<bool()> allowed)
{
    std::lock_guard<std::mutex> guard(lock_);
    allowed_ = std::move(allowed);
}

void LarkWebViewSession::setLogSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> guard(lock_);
    sink_ = std::move(sink);
}

} // namespace ferro
