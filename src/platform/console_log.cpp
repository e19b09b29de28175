/*
 * Writes complete console lines under one mutex shared by standard output and standard error, so a
 * line on one does not cut into a line on the other.
 */
#include "console_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace ferro {

namespace {

std::mutex &consoleMutex()
{
    // A local static is ready at the first call, even one made during another file's static
    // initialisation.
    static std::mutex mutex;
    return mutex;
}

} // namespace

void consoleLog(std::string_view line)
{
    std::lock_guard<std::mutex> lock(consoleMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace ferro

extern "C" void console_log_stderr(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // The text, then its line feed in the place of vsnprintf's NUL.
    std::string line(needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1, '\n');
    if (needed > 0) {
        // For "hello", needed is 5 and the buffer 6: vsnprintf puts its NUL in the sixth byte,
        // which then becomes the line feed. Empty text or a format error leaves a bare line feed.
        std::vsnprintf(line.data(), line.size(), format, again);
        line.back() = '\n';
    }
    va_end(again);
    std::lock_guard<std::mutex> lock(ferro::consoleMutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
