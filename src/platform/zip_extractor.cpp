#include "zip_extractor.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "atomic_file.h"
#include "zip_archive.h"

namespace fs = std::filesystem;

namespace ferro {

namespace {

bool fail(std::string *error, const std::string &why)
{
    if (error) {
        *error = why;
    }
    return false;
}

// NFC form of an entry name, or none when it is not UTF-8.
std::optional<std::string> composed(const std::string &name)
{
    gchar *nfc = g_utf8_normalize(name.data(), static_cast<gssize>(name.size()), G_NORMALIZE_NFC);
    if (!nfc) {
        return std::nullopt;
    }
    std::string result(nfc);
    g_free(nfc);
    return result;
}

} // namespace

bool linkStaysInside(const std::string &linkPath, const std::string &target)
{
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string::npos ||
        target.find('\\') != std::string::npos) {
        return false;
    }
    std::string resolved = (fs::path(linkPath).parent_path() / target).lexically_normal().generic_string();
    return resolved != ".." && resolved.rfind("../", 0) != 0;
}

std::optional<ExtractionPlan> gatherEntries(const std::string &archivePath, const fs::path &root, std::string *error)
{
    std::string openError;
    auto archive = ZipArchive::open(archivePath, &openError);
    if (!archive) {
        fail(error, "Failed to open ZIP archive (" + openError + ")");
        return std::nullopt;
    }
    // The reader shows a NUL inside a name as a blank: look at the raw names.
    std::string nulError;
    auto hasNul = zipNamesContainNul(archivePath, &nulError);
    if (!hasNul) {
        fail(error, nulError);
        return std::nullopt;
    }
    if (*hasNul) {
        fail(error, "entry outside the destination: a name holds a NUL byte");
        return std::nullopt;
    }
    ExtractionPlan plan{.root = root, .directories = {}, .files = {}};
    try {
        std::vector<ZipEntry> entries = archive->entries();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const ZipEntry &entry = entries[index];
            auto name = composed(entry.path);
            if (!name || name->empty()) {
                fail(error, "entry " + std::to_string(index) + " has no usable name");
                return std::nullopt;
            }
            std::string relative = *name;
            if (entry.isDirectory) {
                while (!relative.empty() && relative.back() == '/') {
                    relative.pop_back();
                }
            }
            if (relative.empty() || !isSafeEntryPath(relative)) {
                fail(error, "entry outside the destination: " + *name);
                return std::nullopt;
            }
            if (entry.isSymlink) {
                // Links are never created; one that leads out marks a hostile archive.
                std::string target;
                std::string readError;
                if (!archive->readAt(
                        index, [&](const char *p, std::size_t n) { target.append(p, n); }, &readError)) {
                    fail(error, *name + ": " + readError);
                    return std::nullopt;
                }
                if (!linkStaysInside(relative, target)) {
                    fail(error, "link leads outside the destination: " + *name);
                    return std::nullopt;
                }
                continue;
            }
            if (entry.isDirectory) {
                plan.directories.push_back(root / relative);
                continue;
            }
            ExtractedFile file{
                root / relative, {}, static_cast<mode_t>(entry.mode ? (entry.mode & 0755) | 0600 : 0644)};
            // Exactly the entry's size: a 64 KiB floor per file would hold
            // more than ten times a Laravel tree of small files in memory.
            file.bytes.reserve(static_cast<std::size_t>(entry.size));
            std::string readError;
            if (!archive->readAt(
                    index, [&](const char *p, std::size_t n) { file.bytes.append(p, n); }, &readError)) {
                fail(error, *name + ": " + readError);
                return std::nullopt;
            }
            plan.files.push_back(std::move(file));
        }
    } catch (const std::bad_alloc &) {
        fail(error, "the archive does not fit in memory");
        return std::nullopt;
    }
    return plan;
}

bool createFolders(const ExtractionPlan &plan, std::string *error)
{
    std::set<fs::path> folders(plan.directories.begin(), plan.directories.end());
    folders.insert(plan.root);
    for (const ExtractedFile &file : plan.files) {
        folders.insert(file.target.parent_path());
    }
    // In order, so a folder's parent is made before it: one mkdir each,
    // the whole chain only where the archive names no parent.
    for (const fs::path &folder : folders) {
        if (::mkdir(folder.c_str(), 0755) == 0) {
            continue;
        }
        std::error_code ec;
        if (errno == EEXIST && fs::is_directory(folder, ec)) {
            continue;
        }
        fs::create_directories(folder, ec);
        if (ec) {
            return fail(error, folder.string() + ": " + ec.message());
        }
    }
    return true;
}

namespace {

// A file of a folder being unpacked, written in place: the folder is the
// caller's own until it is swapped in whole, so no file needs a name of
// its own first. Its data starts on its way to the disk at once when the
// caller will flush the tree.
bool writeInPlace(const ExtractedFile &file, bool startWriteback, std::string *error)
{
    const std::string path = file.target.string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return fail(error, path + ": " + std::strerror(errno));
    }
    int code = writeAll(fd, file.bytes);
    if (code == 0 && ::fchmod(fd, file.mode) != 0) {
        code = errno;
    }
    if (code == 0 && startWriteback && !file.bytes.empty()) {
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (::close(fd) != 0 && code == 0) {
        code = errno;
    }
    return code == 0 || fail(error, path + ": " + std::strerror(code));
}

} // namespace

bool writeFiles(const ExtractionPlan &plan, unsigned writers, std::string *error, bool startWriteback)
{
    const std::vector<ExtractedFile> &files = plan.files;
    std::mutex errorMutex;
    std::optional<std::string> firstError;
    std::atomic<std::size_t> next{0};
    auto writer = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1);
            if (i >= files.size()) {
                return;
            }
            std::string writeError;
            // Durability comes from one flush of the whole tree, not per file.
            if (!writeInPlace(files[i], startWriteback, &writeError)) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!firstError) {
                    firstError = writeError;
                }
            }
        }
    };
    unsigned threads = std::max(1u, std::min<unsigned>(writers ? writers : std::thread::hardware_concurrency(),
                                                       static_cast<unsigned>(std::max<std::size_t>(files.size(), 1))));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(writer);
    }
    for (auto &thread : pool) {
        thread.join();
    }
    if (firstError) {
        return fail(error, *firstError);
    }
    return true;
}

bool verifyFiles(const ExtractionPlan &plan, std::string *error)
{
    for (const ExtractedFile &file : plan.files) {
        std::error_code ec;
        if (!fs::exists(file.target, ec)) {
            return fail(error, "Extraction incomplete: missing " + file.target.filename().string());
        }
    }
    return true;
}

bool extractZip(const std::string &archivePath, const std::string &destination, std::string *error, unsigned writers,
                bool startWriteback)
{
    auto plan = gatherEntries(archivePath, destination, error);
    return plan && createFolders(*plan, error) && writeFiles(*plan, writers, error, startWriteback) &&
           verifyFiles(*plan, error);
}

} // namespace ferro
