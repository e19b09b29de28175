/*
 * Appends each timestamped entry to the log file with its own open, write and close under one
 * mutex, then echoes it to the console once the lock is released.
 */
#include "debug_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "app_paths.h"
#include "atomic_file.h"
#include "console_log.h"

namespace fs = std::filesystem;

namespace ferro {

DebugLogger &DebugLogger::shared()
{
    static DebugLogger *logger = new DebugLogger(AppPaths::supportDir() + "/ferrovane_debug.log");
    return *logger;
}

DebugLogger::DebugLogger(std::string logFile) : logFile_(std::move(logFile))
{
    std::error_code ec;
    fs::create_directories(fs::path(logFile_).parent_path(), ec); // failure only means no file entries
    log("=== NEW APP SESSION ===");
}

std::string DebugLogger::timestamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // The milliseconds are cut, not rounded: 987,654,321 ns gives .987.
    std::snprintf(text + n, sizeof text - n, ".%03ld", now.tv_nsec / 1000000);
    return text;
}

void DebugLogger::log(std::string_view message)
{
    // The time is taken before the lock, so entries of concurrent callers may land slightly out of
    // time order.
    std::string entry = "[" + timestamp() + "] ";
    entry.append(message);
    entry += '\n';
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // O_APPEND: the entry goes to the end even if another process writes.
        int fd = ::open(logFile_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, entry); // a log line that cannot be written is dropped
            ::close(fd);
        }
    }
    consoleLog("🐛 " + std::string(message));
}

void DebugLogger::clearLog()
{
    {
        // The lock must end with this block: log() below takes the same non-recursive mutex, and
        // still holding it could deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        ::unlink(logFile_.c_str());
    }
    log("=== LOG CLEARED ===");
}

} // namespace ferro
