// Small real ZIP archives for the tests, written with libzip.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.h" // readFile, writeFile

namespace ferro::test {

struct ZipItem {
    enum Kind { File, Directory, Symlink };
    std::string name; // stored verbatim, hostile names included
    std::string data; // file bytes, or a link's target
    Kind kind = File;
    unsigned mode = 0; // permission bits; 0: 0644 for a file, 0755 a folder, 0777 a link
};

inline void writeZip(const std::string &path, const std::vector<ZipItem> &items)
{
    std::filesystem::remove(path);
    int code = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        throw std::runtime_error("zip_open failed");
    }
    for (const ZipItem &item : items) {
        zip_int64_t index;
        if (item.kind == ZipItem::Directory) {
            index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t *source = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
            index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
            if (index >= 0) {
                // Stored, not deflated: a flipped byte in the data is a CRC error.
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
            }
        }
        if (index < 0) {
            throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(archive));
        }
        const mode_t type = item.kind == ZipItem::Symlink     ? S_IFLNK
                            : item.kind == ZipItem::Directory ? S_IFDIR
                                                              : S_IFREG;
        const mode_t bits = item.mode                         ? item.mode
                            : item.kind == ZipItem::Symlink   ? 0777
                            : item.kind == ZipItem::Directory ? 0755
                                                              : 0644;
        const mode_t mode = type | bits;
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error("zip_close failed");
    }
}

// Adds 'data' as the file 'name' to the archive at 'path', in place of a
// file of that name.
inline void addToZip(const std::string &path, const std::string &name, const std::string &data)
{
    int code = 0;
    zip_t *archive = zip_open(path.c_str(), 0, &code);
    if (!archive) {
        throw std::runtime_error("zip_open failed: " + path);
    }
    zip_source_t *source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        const std::string error = zip_strerror(archive);
        zip_source_free(source);
        zip_discard(archive);
        throw std::runtime_error("zip add failed: " + error);
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(archive));
    }
}

// Flips one byte of the first stored occurrence of 'marker' in the file.
inline void corruptData(const std::string &path, const std::string &marker)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto at = bytes.find(marker);
    if (at == std::string::npos) {
        throw std::runtime_error("marker not found");
    }
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(bytes[at] ^ 0x20));
}

// A minimal app an install accepts: a .env with a version and the three
// bootstrap scripts.
inline std::vector<ZipItem> minimalApp(const std::string &version, const std::string &extraEnv = "")
{
    const std::string scripts = "vendor/ferrovane/mobile/bootstrap/ios/";
    return {
        {".env", "APP_NAME=Test\nFERROVANE_APP_VERSION=" + version + "\n" + extraEnv},
        {"vendor/", "", ZipItem::Directory},
        {scripts + "ferro.php", "<?php echo 'ferro';"},
        {scripts + "persistent.php", "<?php echo 'persistent';"},
        {scripts + "artisan.php", "<?php echo 'artisan';"},
        {"public/index.html", "<h1>" + version + "</h1>"},
    };
}

} // namespace ferro::test
