/*
 * Reads and writes whole files with plain system calls, retrying those that a signal interrupts. A
 * write passes through fixed stages: temporary file, bytes, mode, optional flush, close, rename. A
 * failure at any stage before the rename succeeds removes the temporary file and leaves the target
 * as it was.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ferro {

std::optional<std::string> readTextFile(const std::string &path, std::string *error)
{
    auto fail = [&](const char *what) -> std::optional<std::string> {
        if (error) {
            *error = path + ": " + what;
        }
        return std::nullopt;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail("cannot be opened");
    }
    std::string bytes;
    struct stat st;
    // The size is only a hint for reserving memory. Files under /proc report 0 yet have content,
    // so the loop reads until end of file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return fail("cannot be read");
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

int writeAll(int fd, std::string_view bytes)
{
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        // A short write moves on by what was taken: 10 bytes with 4 written leaves 6 for the next
        // round.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

bool writeFileAtomically(const std::string &path, std::string_view bytes, mode_t mode, std::string *error, bool durable)
{
    auto fail = [&](const std::string &what, int code) {
        if (error) {
            *error = what + ": " + std::strerror(code);
        }
        return false;
    };
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkostemp replaces the X's in place, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC); // new file, mode 0600 until fchmod
    if (fd < 0) {
        return fail(path, errno);
    }
    if (int code = writeAll(fd, bytes); code != 0) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(path, code);
    }
    // fchmod sets the mode exactly, without the umask. The flush comes before the rename so that
    // the new name does not reach disk ahead of its bytes.
    if (::fchmod(fd, mode) != 0 || (durable && ::fsync(fd) != 0)) {
        // errno is saved before close and unlink, which may overwrite it.
        int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(path, code);
    }
    // Some file systems report a failed write only at close, so this result decides whether the
    // target is replaced. The descriptor is not closed again on failure.
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(path, code);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(path, code);
    }
    return true;
}

} // namespace ferro
