/*
 * Moves or copies one regular file, putting it in place with a rename. run() checks the
 * parameters, then transfer() checks both paths, makes missing folders and either renames the
 * source directly or calls copyOnto, which fills a temporary file and renames that. A move between
 * file systems takes the copy route too and removes the source last. Failed system calls come back
 * as errno text, which run() puts in PHP's "error" field.
 */
#include "file_functions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "console_log.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace ferro::FileFunctions {

namespace {

// 'request' ends inside an open quote: transfer() adds the source path and the closing quote.
struct Texts {
    const char *request;
    const char *success;
    const char *failure;
};

Texts texts(Operation operation)
{
    if (operation == Operation::move) {
        return {"Move requested - from: '", "File moved successfully", "Error moving file: "};
    }
    return {"Copy requested - from: '", "File copied successfully", "Error copying file: "};
}

std::mutex &hookMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

// Read or set it only while holding hookMutex().
std::function<bool(const std::string &)> &beforeReplaceHook()
{
    static auto *hook = new std::function<bool(const std::string &)>;
    return *hook;
}

std::string errnoText(int error) { return std::generic_category().message(error); }

// Inode numbers are unique only within one device, so both are compared. Two hard links to one
// file count as the same file.
bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Writes all of 'size' bytes, through short writes and signals.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // write() may take less than asked: if 4096 of 65536 bytes go out, the loop goes on with
        // the other 61440. On failure errno is left for the caller to read.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The source's bytes in a new file beside the destination (same folder, so
// the rename onto the destination stays on one file system), flushed to
// disk. Gives the new file's path, or the reason it could not be made.
bool copyToTemporary(const std::string &from, const fs::path &to, mode_t mode, std::string *tempPath,
                     std::string *error)
{
    fs::path folder = to.parent_path();
    // For "/a/b.txt" the pattern is "/a/.b.txt.ferro-XXXXXX". mkostemp writes the final name over
    // the X's, so it needs a writable buffer that ends in a NUL.
    std::string pattern = (folder / ("." + to.filename().string() + ".ferro-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int out = ::mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        *error = errnoText(errno);
        return false;
    }
    *tempPath = name.data();
    // The temporary file now exists and is open, so later errors do not return at once: they clear
    // 'ok' and fall through to the closing and unlinking below.
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    // errno is saved right after each failing call, because the close and unlink that follow may
    // change it.
    int failure = ok ? 0 : errno;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (n > 0 && !writeAll(out, buffer, static_cast<std::size_t>(n)))) {
            ok = false;
            failure = errno;
            break;
        }
        if (n == 0) {
            break;
        }
    }
    if (in >= 0) {
        ::close(in);
    }
    // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. mkostemp
    // makes the file 0600, so the mode must be set here. The flush comes before the rename, so
    // that the destination does not name data still waiting to reach the disk.
    if (ok && (::fchmod(out, mode & 07777) != 0 || ::fsync(out) != 0)) {
        ok = false;
        failure = errno;
    }
    // close() can report a late write error, which also makes the copy fail; an earlier failure
    // keeps its own reason.
    if (::close(out) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(tempPath->c_str());
        *error = errnoText(failure);
    }
    return ok;
}

// The one step that changes what the destination path names.
bool renameOnto(const std::string &source, const std::string &to, int *error)
{
    {
        // The hook runs with the lock held, so it must not call setBeforeReplaceHookForTesting
        // itself.
        std::lock_guard<std::mutex> lock(hookMutex());
        if (beforeReplaceHook() && !beforeReplaceHook()(to)) {
            *error = EIO;
            return false;
        }
    }
    if (::rename(source.c_str(), to.c_str()) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

// The destination is untouched until the rename. When that fails, the temporary file is removed
// and the old destination stays.
bool copyOnto(const std::string &from, const fs::path &to, mode_t mode, std::string *error)
{
    std::string temp;
    if (!copyToTemporary(from, to, mode, &temp, error)) {
        return false;
    }
    int failure = 0;
    if (!renameOnto(temp, to.string(), &failure)) {
        ::unlink(temp.c_str());
        *error = errnoText(failure);
        return false;
    }
    return true;
}

} // namespace

void setBeforeReplaceHookForTesting(std::function<bool(const std::string &to)> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    beforeReplaceHook() = std::move(hook);
}

Outcome transfer(Operation operation, const std::string &from, const std::string &to)
{
    const Texts text = texts(operation);
    consoleLog(std::string(text.request) + from + "', to: '" + to + "'");
    // Logs the reason and returns it. The two refusals of the source below return directly,
    // without this log line.
    auto fail = [&](const std::string &why) {
        consoleLog(text.failure + why);
        return Outcome{false, why};
    };

    struct stat source {};
    // stat follows symbolic links, so a link to a regular file is accepted. A rename then moves
    // the link itself, while a copy takes the bytes it points to.
    if (::stat(from.c_str(), &source) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {false, "Source file does not exist"};
        }
        return fail(errnoText(errno));
    }
    // A fifo or device would block or never end; only a regular file is "a
    // file" here.
    if (!S_ISREG(source.st_mode)) {
        return {false, "Source is not a file"};
    }

    const fs::path destination(to);
    // A path that ends in a slash, such as "/a/b/", has no file name.
    if (!destination.has_filename()) {
        return fail("Destination is a folder");
    }
    struct stat existing {};
    // Links are followed here too, so a destination that links to the source also counts as the
    // same file; both names stay, even for a move.
    if (::stat(to.c_str(), &existing) == 0 && sameFile(existing, source)) {
        // Moving or copying a file onto itself: nothing to do, nothing lost.
        consoleLog(text.success);
        return {true, ""};
    }
    // lstat does not follow links: a link to a folder is not itself a folder, so it passes here
    // and the rename replaces the link.
    if (::lstat(to.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return fail("Destination is a folder");
    }
    // The nearest folder of the destination that exists already must not
    // be the source itself ("<file>/x").
    for (fs::path up = destination.parent_path(); !up.empty(); up = up.parent_path()) {
        struct stat ancestor {};
        // With source "/a/f" and destination "/a/f/x/y", stat fails on "/a/f/x", the loop goes up
        // to "/a/f", and that is the source.
        if (::stat(up.c_str(), &ancestor) == 0) {
            if (sameFile(ancestor, source)) {
                return fail("Destination is inside the source");
            }
            break;
        }
        // The parent of "/" is "/" itself; without this test the loop would not end there.
        if (up == up.parent_path()) {
            break;
        }
    }

    // A bare file name has no parent and lands in the current folder. Folders made here stay even
    // if a later step fails.
    if (fs::path parent = destination.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            return fail(ec.message());
        }
    }

    if (operation == Operation::copy) {
        std::string why;
        if (!copyOnto(from, destination, source.st_mode, &why)) {
            return fail(why);
        }
    } else {
        int failure = 0;
        if (!renameOnto(from, to, &failure)) {
            // EXDEV means the two paths lie on different file systems; any other error is final.
            if (failure != EXDEV) {
                return fail(errnoText(failure));
            }
            // Another file system: a full copy replaces the destination,
            // and only then does the source go.
            std::string why;
            if (!copyOnto(from, destination, source.st_mode, &why)) {
                return fail(why);
            }
            // By now the destination holds the full copy, so a failure here leaves both files in
            // place.
            if (::unlink(from.c_str()) != 0) {
                return fail(errnoText(errno));
            }
        }
    }
    consoleLog(text.success);
    return {true, ""};
}

namespace {

json run(Operation operation, const json &parameters)
{
    auto from = BridgeParams::string(parameters, "from");
    // An empty path is treated like a missing one. These refusals are answers to PHP, not
    // exceptions.
    if (!from || from->empty()) {
        return {{"success", false}, {"error", "'from' parameter is required"}};
    }
    auto to = BridgeParams::string(parameters, "to");
    if (!to || to->empty()) {
        return {{"success", false}, {"error", "'to' parameter is required"}};
    }
    // The system calls would see a path cut at the first NUL: another path.
    if (from->find('\0') != std::string::npos || to->find('\0') != std::string::npos) {
        return {{"success", false}, {"error", "Invalid path"}};
    }
    Outcome outcome = transfer(operation, *from, *to);
    if (outcome.success) {
        return {{"success", true}};
    }
    return {{"success", false}, {"error", outcome.error}};
}

} // namespace

json Move::execute(const json &parameters) { return run(Operation::move, parameters); }

json Copy::execute(const json &parameters) { return run(Operation::copy, parameters); }

} // namespace ferro::FileFunctions
