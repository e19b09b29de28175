// Reading ZIP archives: list entries, read one entry, check entry names.
// Every entry's CRC is checked by the library while it is read. Unpacking a
// whole archive is zip_extractor.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ferro {

struct ZipEntry {
    std::string path;
    bool isDirectory = false;
    bool isSymlink = false;
    std::uint64_t size = 0;
    std::uint32_t mode = 0; // Unix permission bits, when the archive has them
};

class ZipArchive {
public:
    // nullopt when the file is missing or not a ZIP archive; 'error' (if given)
    // says why. Every entry's local header is checked against the central
    // directory unless 'checkEveryEntry' is false (a read of one entry, whose
    // own data is still checked as it is read, need not visit them all).
    static std::optional<ZipArchive> open(const std::string &path, std::string *error = nullptr,
                                          bool checkEveryEntry = true);

    ZipArchive(ZipArchive &&) noexcept;
    ZipArchive &operator=(ZipArchive &&) noexcept;
    ~ZipArchive();

    std::vector<ZipEntry> entries() const;
    std::optional<ZipEntry> find(const std::string &path) const;
    // Reads one entry through a chunk callback; false on a read or CRC error.
    bool read(const std::string &path, const std::function<void(const char *, std::size_t)> &chunk,
              std::string *error = nullptr) const;
    std::optional<std::string> readAll(const std::string &path, std::string *error = nullptr) const;
    // Reads the entry at 'index' (its place in entries()), for archives that
    // hold one name twice or names that are not looked up verbatim.
    bool readAt(std::size_t index, const std::function<void(const char *, std::size_t)> &chunk,
                std::string *error = nullptr) const;

private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// True when 'entryPath' names a place inside the archive's root: relative, no
// ".." component, no NUL.
bool isSafeEntryPath(const std::string &entryPath);

// Whether an entry name of the archive's central directory holds a NUL byte
// (the reader shows such names with blanks in place of the NULs, so a name
// could pass for another). nullopt, with 'error', when the directory cannot
// be read.
std::optional<bool> zipNamesContainNul(const std::string &archivePath, std::string *error = nullptr);

} // namespace ferro
