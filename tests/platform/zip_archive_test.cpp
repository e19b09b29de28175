#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zip_archive.h"

namespace fs = std::filesystem;

namespace {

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
        dir = fs::temp_directory_path() / ("ferro-zip-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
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

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ZipTest, UnpacksFilesFoldersModesAndInsideLinks)
{
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 31);
    }
    std::vector<Item> items = {
        {"vendor/", ""},
        {".env", "APP_ENV=local\n"},
        {"artisan", "#!/usr/bin/env php\n", false, 0755},
        {"public/media/large.bin", big},
        {"public/current", "media", true},
    };
    for (int i = 0; i < 50; ++i) {
        items.push_back({"storage/f" + std::to_string(i) + ".txt", std::string(i, 'x')});
    }
    std::string archive = make(items);
    auto opened = ferro::ZipArchive::open(archive);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->find(".env"));
    EXPECT_FALSE(opened->find("nope"));
    EXPECT_EQ(opened->readAll(".env").value_or(""), "APP_ENV=local\n");

    fs::path out = dir / "out";
    std::string error;
    ASSERT_TRUE(ferro::unzipArchive(archive, out.string(), &error, 4)) << error;
    EXPECT_EQ(slurp(out / ".env"), "APP_ENV=local\n");
    EXPECT_EQ(slurp(out / "public/media/large.bin"), big);
    EXPECT_TRUE(fs::is_directory(out / "vendor"));
    EXPECT_EQ(slurp(out / "storage/f49.txt"), std::string(49, 'x'));
    EXPECT_TRUE((fs::status(out / "artisan").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_TRUE(fs::is_symlink(out / "public/current"));
    EXPECT_EQ(fs::read_symlink(out / "public/current"), "media");
}

TEST_F(ZipTest, RefusesEntriesAndLinksLeadingOutsideAndWritesNothing)
{
    struct Case {
        const char *what;
        std::vector<Item> items;
    } cases[] = {
        {"dot-dot entry", {{"ok.txt", "1"}, {"../escape.txt", "x"}}},
        {"nested dot-dot", {{"ok.txt", "1"}, {"a/../../escape.txt", "x"}}},
        {"absolute entry", {{"ok.txt", "1"}, {"/tmp/escape.txt", "x"}}},
        {"link to parent", {{"ok.txt", "1"}, {"up", "..", true}}},
        {"link through subfolder", {{"ok.txt", "1"}, {"a/up", "../../etc", true}}},
        {"absolute link", {{"ok.txt", "1"}, {"etc", "/etc", true}}},
    };
    for (const auto &c : cases) {
        std::string archive = make(c.items);
        fs::path out = dir / "out";
        fs::remove_all(out);
        std::string error;
        EXPECT_FALSE(ferro::unzipArchive(archive, out.string(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(fs::exists(out / "ok.txt")) << c.what << ": nothing is written";
        EXPECT_FALSE(fs::exists(dir / "escape.txt")) << c.what;
    }
}

TEST_F(ZipTest, CorruptDataAndMissingArchivesFailWithAReason)
{
    std::string archive = make({{"data.txt", std::string(4096, 'q')}});
    // Flip a byte of the stored data: the CRC check must catch it.
    std::string bytes = slurp(archive);
    std::size_t at = bytes.find(std::string(64, 'q'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10] = 'Q';
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    std::string error;
    EXPECT_FALSE(ferro::unzipArchive(archive, (dir / "out").string(), &error));
    EXPECT_FALSE(error.empty());

    error.clear();
    EXPECT_FALSE(ferro::ZipArchive::open((dir / "missing.zip").string(), &error));
    EXPECT_NE(error.find("missing.zip"), std::string::npos);
    std::ofstream(dir / "not.zip") << "plain text";
    EXPECT_FALSE(ferro::unzipArchive((dir / "not.zip").string(), (dir / "o2").string(), &error));
}

TEST(ZipPaths, SafeEntryPaths)
{
    for (const char *ok : {"a", "a/b/c.txt", ".env", "a/..b", "a/b..", "dir/"}) {
        EXPECT_TRUE(ferro::isSafeEntryPath(ok)) << ok;
    }
    for (const char *bad : {"", "..", "../a", "a/../../b", "/abs", "a\\..\\b", "a/.."}) {
        EXPECT_FALSE(ferro::isSafeEntryPath(bad)) << bad;
    }
}

} // namespace

TEST_F(ZipTest, RawNamesAreReadFromTheCentralDirectory)
{
    std::string plain = make({{"a.txt", "x"}, {"dir/b.txt", "y"}});
    EXPECT_EQ(ferro::zipNamesContainNul(plain), false);

    // An archive comment sits after the end record and must not hide it.
    {
        int err = 0;
        zip_t *z = zip_open(plain.c_str(), 0, &err);
        ASSERT_NE(z, nullptr);
        const std::string comment = "comment PK\x05\x06 lookalike";
        zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size()));
        ASSERT_EQ(zip_close(z), 0);
    }
    EXPECT_EQ(ferro::zipNamesContainNul(plain), false);

    // The example bundle, written by Info-ZIP with its extra fields.
    EXPECT_EQ(ferro::zipNamesContainNul(std::string(FERRO_EXAMPLE_BUNDLE) + "/app.zip"), false);

    std::string patched = make({{"okQ.txt", "x"}});
    {
        std::fstream f(patched, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        for (std::size_t at; (at = bytes.find("okQ")) != std::string::npos;) {
            bytes[at + 2] = '\0';
        }
        f.seekp(0);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(ferro::zipNamesContainNul(patched), true);

    std::string error;
    fs::resize_file(patched, 10);
    EXPECT_EQ(ferro::zipNamesContainNul(patched, &error), std::nullopt);
    EXPECT_NE(error, "");
    EXPECT_EQ(ferro::zipNamesContainNul((dir / "missing.zip").string()), std::nullopt);
}
