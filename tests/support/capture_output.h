// What some code writes to standard output or standard error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace ferro::test {

// Everything written to file descriptor 'fd' (1 or 2) while 'fn' runs.
inline std::string captureFd(int fd, const std::function<void()> &fn)
{
    FILE *stream = fd == STDERR_FILENO ? stderr : stdout;
    std::fflush(stream);
    char path[] = "/tmp/ferro_capture_XXXXXX";
    int file = mkstemp(path);
    int saved = dup(fd);
    dup2(file, fd);
    fn();
    std::fflush(stream);
    dup2(saved, fd);
    close(saved);
    std::string text;
    lseek(file, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(file, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(file);
    unlink(path);
    return text;
}

inline std::string captureStdout(const std::function<void()> &fn) { return captureFd(STDOUT_FILENO, fn); }
inline std::string captureStderr(const std::function<void()> &fn) { return captureFd(STDERR_FILENO, fn); }

} // namespace ferro::test
