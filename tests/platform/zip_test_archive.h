// A small real ZIP archive for the reader's and the extractor's tests,
// written with libzip: names, data, links and modes as given.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h" // readFile

namespace ferro::test {

namespace fs = std::filesystem;

struct Item {
    std::string name;
    std::string data;
    bool symlink = false;
    unsigned mode = 0644;
};

class ZipTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = ferro::test::freshSandbox("ferro-zip", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string make(const std::vector<Item> &items)
    {
        std::string path = (dir / "a.zip").string();
        int err = 0;
        zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        EXPECT_NE(z, nullptr);
        for (const auto &item : items) {
            if (!item.name.empty() && item.name.back() == '/') {
                zip_dir_add(z, item.name.c_str(), ZIP_FL_ENC_UTF_8);
                continue;
            }
            zip_source_t *src = zip_source_buffer(z, item.data.data(), item.data.size(), 0);
            zip_int64_t index = zip_file_add(z, item.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(index, 0) << item.name;
            // Stored, not deflated, so a test can corrupt the data in place.
            zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
            unsigned type = item.symlink ? S_IFLNK : S_IFREG;
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             (type | item.mode) << 16);
        }
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }
};

} // namespace ferro::test
