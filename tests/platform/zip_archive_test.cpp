/*
 * Checks the reading side of ZIP handling: finding entries by name, judging entry paths, and
 * looking for NUL bytes in the names an archive stores. Archives are real files written by the
 * fixture's make() into a folder per test. The NUL test then alters such a file on disk, through
 * libzip for the comment and byte by byte for the names. The path test needs no archive.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zip_archive.h"
#include "zip_test_archive.h"

namespace fs = std::filesystem;
using ferro::test::ZipItem;
using ferro::test::ZipTest;

TEST_F(ZipTest, FindsAndReadsEntriesByName)
{
    std::string archive = make({{"vendor/", "", ZipItem::Directory},
                                {".env", "APP_ENV=local\n"},
                                {"public/current", "media", ZipItem::Symlink}});
    auto opened = ferro::ZipArchive::open(archive);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->find(".env"));
    EXPECT_FALSE(opened->find("nope"));
    // A failed read turns into an empty string here and shows up as a mismatch.
    EXPECT_EQ(opened->readAll(".env").value_or(""), "APP_ENV=local\n");
}

namespace {

TEST(ZipPaths, SafeEntryPaths)
{
    // Only a whole ".." component counts, so "a/..b" and "a/b.." pass.
    for (const char *ok : {"a", "a/b/c.txt", ".env", "a/..b", "a/b..", "dir/"}) {
        EXPECT_TRUE(ferro::isSafeEntryPath(ok)) << ok;
    }
    // "a/.." is refused although it leads no further than the root, and backslashes do not hide a
    // "..".
    for (const char *bad : {"", "..", "../a", "a/../../b", "/abs", "a\\..\\b", "a/.."}) {
        EXPECT_FALSE(ferro::isSafeEntryPath(bad)) << bad;
    }
}

} // namespace

TEST_F(ZipTest, RawNamesAreReadFromTheCentralDirectory)
{
    std::string plain = make({{"a.txt", "x"}, {"dir/b.txt", "y"}});
    // The result is an optional: false means the names were read and hold no NUL, while nullopt
    // means they could not be read.
    EXPECT_EQ(ferro::zipNamesContainNul(plain), false);

    // An archive comment sits after the end record and must not hide it.
    {
        int err = 0;
        zip_t *z = zip_open(plain.c_str(), 0, &err);
        ASSERT_NE(z, nullptr);
        // The comment contains the end record's signature, so a search backwards from the end of
        // the file meets this false one first.
        const std::string comment = "comment PK\x05\x06 lookalike";
        zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size()));
        ASSERT_EQ(zip_close(z), 0);
    }
    EXPECT_EQ(ferro::zipNamesContainNul(plain), false);

    // The example bundle, written by Info-ZIP with its extra fields.
    EXPECT_EQ(ferro::zipNamesContainNul(std::string(FERRO_EXAMPLE_BUNDLE) + "/app.zip"), false);

    // make() returns the same path each time, so plain and patched now name one file.
    std::string patched = make({{"okQ.txt", "x"}});
    {
        std::fstream f(patched, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The name is stored in the local header and again in the central directory, so both are
        // changed. Length and offsets stay as they were, and a changed name no longer matches,
        // which ends the loop.
        for (std::size_t at; (at = bytes.find("okQ")) != std::string::npos;) {
            bytes[at + 2] = '\0';
        }
        f.seekp(0);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(ferro::zipNamesContainNul(patched), true);

    std::string error;
    // Ten bytes cannot hold the end record, which takes at least 22.
    fs::resize_file(patched, 10);
    EXPECT_EQ(ferro::zipNamesContainNul(patched, &error), std::nullopt);
    EXPECT_NE(error, "");
    EXPECT_EQ(ferro::zipNamesContainNul((dir / "missing.zip").string()), std::nullopt);
}
