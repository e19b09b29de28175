/*
 * Reads zip archives through libzip, and checks entry names with code of its own. open() yields
 * the one libzip handle that listing and reading go through; find() and read() turn a name into an
 * index, and readIndex() does the work for both read() and readAt(). isSafeEntryPath() judges a
 * name's text alone, while zipNamesContainNul() parses the central directory straight from the
 * file and needs no open ZipArchive. Opening and reading report failure as false or an empty
 * optional, with a text in 'error' when the caller passes one.
 */
#include "zip_archive.h"

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace ferro {

struct ZipArchive::Impl {
    zip_t *archive = nullptr;
    ~Impl()
    {
        if (archive) {
            // Frees the handle without writing anything back to the archive.
            zip_discard(archive);
        }
    }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive &&) noexcept = default;
ZipArchive &ZipArchive::operator=(ZipArchive &&) noexcept = default;
ZipArchive::~ZipArchive() = default;

static void setError(std::string *error, const std::string &text)
{
    if (error) {
        *error = text;
    }
}

std::optional<ZipArchive> ZipArchive::open(const std::string &path, std::string *error, bool checkEveryEntry)
{
    int code = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY | (checkEveryEntry ? ZIP_CHECKCONS : 0), &code);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        setError(error, path + ": " + zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    impl->archive = archive;
    return ZipArchive(std::move(impl));
}

static ZipEntry entryAt(zip_t *archive, zip_uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    ZipEntry entry;
    if (zip_stat_index(archive, index, 0, &st) != 0) {
        // A failed stat gives a default entry rather than none, so entries() keeps each entry at
        // the index readAt() takes.
        return entry;
    }
    entry.path = st.name ? st.name : "";
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.isDirectory = !entry.path.empty() && entry.path.back() == '/';
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Unix hosts keep the file mode in the upper 16 bits: 0x81A40000 gives 0100644, so mode is
    // 0644 and the entry is no symlink. For other systems the bits are not read, and mode and
    // isSymlink keep their defaults.
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
        std::uint32_t mode = attributes >> 16;
        entry.mode = mode & 07777;
        entry.isSymlink = S_ISLNK(mode);
        if (S_ISDIR(mode)) {
            entry.isDirectory = true;
        }
    }
    return entry;
}

std::vector<ZipEntry> ZipArchive::entries() const
{
    std::vector<ZipEntry> list;
    zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        list.push_back(entryAt(impl_->archive, static_cast<zip_uint64_t>(i)));
    }
    return list;
}

std::optional<ZipEntry> ZipArchive::find(const std::string &path) const
{
    zip_int64_t index = zip_name_locate(impl_->archive, path.c_str(), 0);
    if (index < 0) {
        return std::nullopt;
    }
    return entryAt(impl_->archive, static_cast<zip_uint64_t>(index));
}

// Hands the entry over in pieces of at most 65536 bytes. The checksum is settled only at the end,
// so false can follow pieces already passed on, and the receiver must then drop them. An empty
// entry succeeds without a call to 'chunk'.
static bool readIndex(zip_t *archive, zip_uint64_t index, const std::function<void(const char *, std::size_t)> &chunk,
                      std::string *error)
{
    zip_file_t *file = zip_fopen_index(archive, index, 0);
    if (!file) {
        setError(error, zip_strerror(archive));
        return false;
    }
    char buffer[65536];
    for (;;) {
        zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            // libzip reports a CRC mismatch here, at the end of the entry.
            setError(error, zip_file_strerror(file));
            zip_fclose(file);
            return false;
        }
        if (n == 0) {
            break;
        }
        chunk(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    return true;
}

bool ZipArchive::read(const std::string &path, const std::function<void(const char *, std::size_t)> &chunk,
                      std::string *error) const
{
    zip_int64_t index = zip_name_locate(impl_->archive, path.c_str(), 0);
    if (index < 0) {
        setError(error, path + ": no such entry");
        return false;
    }
    return readIndex(impl_->archive, static_cast<zip_uint64_t>(index), chunk, error);
}

bool ZipArchive::readAt(std::size_t index, const std::function<void(const char *, std::size_t)> &chunk,
                        std::string *error) const
{
    zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
    if (count < 0 || index >= static_cast<std::uint64_t>(count)) {
        setError(error, "no entry at index " + std::to_string(index));
        return false;
    }
    return readIndex(impl_->archive, static_cast<zip_uint64_t>(index), chunk, error);
}

std::optional<std::string> ZipArchive::readAll(const std::string &path, std::string *error) const
{
    std::string data;
    if (!read(
            path, [&](const char *p, std::size_t n) { data.append(p, n); }, error)) {
        return std::nullopt;
    }
    return data;
}

// Accepts relative names without NUL, backslash or a ".." component. Whole components are
// compared: "a..b/c" passes, "a/../c" does not.
bool isSafeEntryPath(const std::string &entryPath)
{
    if (entryPath.empty() || entryPath.front() == '/' || entryPath.find('\0') != std::string::npos ||
        entryPath.find('\\') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= entryPath.size()) {
        std::size_t end = entryPath.find('/', start);
        if (end == std::string::npos) {
            end = entryPath.size();
        }
        if (entryPath.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

namespace {

std::uint32_t le32(const unsigned char *p)
{
    // The top byte is widened first: shifted by 24 as an int, a byte of 0x80 or more would reach
    // the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint64_t le64(const unsigned char *p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

} // namespace

// libzip hands out names as C strings, so a NUL inside a stored name would cut it short without a
// trace in ZipEntry::path; the raw records still show it. False means that every counted record
// was read and has none, nullopt that the directory could not be followed.
std::optional<bool> zipNamesContainNul(const std::string &archivePath, std::string *error)
{
    std::ifstream in(archivePath, std::ios::binary);
    if (!in) {
        setError(error, archivePath + ": cannot be opened");
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    auto readAt = [&](std::uint64_t offset, std::size_t length, std::vector<unsigned char> &out) {
        out.resize(length);
        // Written as a subtraction because offset + length could wrap for an offset taken from the
        // file.
        if (offset > size || length > size - offset) {
            return false;
        }
        in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(length)));
    };
    // The end record: 22 bytes plus a comment of at most 65535.
    const std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 65535));
    std::vector<unsigned char> tail;
    if (tailLength < 22 || !readAt(size - tailLength, tailLength, tail)) {
        setError(error, archivePath + ": no end of central directory");
        return std::nullopt;
    }
    std::size_t end = std::string::npos;
    // Searches backwards from the last place a record fits; a 22-byte tail is tried at 0 only. The
    // comment length must lead exactly to the end of the file, which rules out most chance matches
    // of the signature inside a comment.
    for (std::size_t at = tailLength - 22 + 1; at-- > 0;) {
        if (le32(&tail[at]) == 0x06054b50 && at + 22 + le16(&tail[at + 20]) == tailLength) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        setError(error, archivePath + ": no end of central directory");
        return std::nullopt;
    }
    std::uint64_t count = le16(&tail[end + 10]);
    std::uint64_t dirSize = le32(&tail[end + 12]);
    std::uint64_t dirOffset = le32(&tail[end + 16]);
    const std::uint64_t endOffset = size - tailLength + end;
    // A field at its maximum says that the real number is in the Zip64 record, found through the
    // 20-byte locator just before the end record. Without both signatures the plain values stand,
    // as an archive may truly hold 65535 entries.
    if ((count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) && endOffset >= 20) {
        std::vector<unsigned char> locator, record;
        if (readAt(endOffset - 20, 20, locator) && le32(locator.data()) == 0x07064b50 &&
            readAt(le64(&locator[8]), 56, record) && le32(record.data()) == 0x06064b50) {
            count = le64(&record[32]);
            dirSize = le64(&record[40]);
            dirOffset = le64(&record[48]);
        }
    }
    std::vector<unsigned char> dir;
    // The size comes from the file, so it is capped at 1 GiB before readAt() allocates that much.
    if (dirSize > (1u << 30) || !readAt(dirOffset, static_cast<std::size_t>(dirSize), dir)) {
        setError(error, archivePath + ": central directory out of range");
        return std::nullopt;
    }
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Also bounds the loop: a record takes at least 46 bytes, so a count too large for the
        // directory ends here.
        if (at + 46 > dir.size() || le32(&dir[at]) != 0x02014b50) {
            setError(error, archivePath + ": damaged central directory");
            return std::nullopt;
        }
        const std::size_t nameLength = le16(&dir[at + 28]);
        // Name, extra field and comment follow the fixed 46 bytes: lengths 5, 9 and 0 make a
        // record of 60.
        const std::size_t recordLength = 46 + nameLength + le16(&dir[at + 30]) + le16(&dir[at + 32]);
        if (at + recordLength > dir.size()) {
            setError(error, archivePath + ": damaged central directory");
            return std::nullopt;
        }
        if (std::memchr(dir.data() + at + 46, 0, nameLength)) {
            return true;
        }
        at += recordLength;
    }
    return false;
}

} // namespace ferro
