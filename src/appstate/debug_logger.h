// The app shell's diary: milestones appended to "ferrovane_debug.log" in
// Application Support, one "[yyyy-MM-dd HH:mm:ss.SSS] message" entry each
// (local time), kept across launches until cleared; every entry is echoed to
// standard output as "🐛 " + message. Each process begins with
// "=== NEW APP SESSION ===". Nothing is buffered: an entry is in the file
// when log() returns, and entries of concurrent callers land whole.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace ferro {

class DebugLogger {
public:
    // The one logger, created on first use in AppPaths::supportDir().
    static DebugLogger &shared();

    // A logger writing to 'logFile' (its folder is created); logs the
    // session marker.
    explicit DebugLogger(std::string logFile);
    DebugLogger(const DebugLogger &) = delete;
    DebugLogger &operator=(const DebugLogger &) = delete;

    void log(std::string_view message);
    std::string getLogPath() const { return logFile_; }
    void clearLog();

    // "yyyy-MM-dd HH:mm:ss.SSS" of now, in local time.
    static std::string timestamp();

private:
    const std::string logFile_;
    std::mutex mutex_;
};

} // namespace ferro
