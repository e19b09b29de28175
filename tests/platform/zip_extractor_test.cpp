// The one ZIP extractor over real archives: what it writes, what it refuses
// (writing nothing), and its link rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zip_archive.h"
#include "zip_extractor.h"
#include "zip_test_archive.h"

namespace fs = std::filesystem;
using ferro::test::readFile;
using ferro::test::ZipItem;
using ferro::test::ZipTest;

namespace {

TEST_F(ZipTest, UnpacksFilesFoldersAndModesAndSkipsInsideLinks)
{
    // 3 MiB and 7 bytes, so copying in blocks of a round size ends with a partial one.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // 31 is odd, so the bytes (0, 31, 62 and so on) pass through all 256 values before
        // repeating, and lost or shifted data shows up.
        big[i] = static_cast<char>(i * 31);
    }
    // "public/media" and "storage" have no entries of their own, so the extractor has to create
    // parent folders for the files in them.
    std::vector<ZipItem> items = {
        {"vendor/", "", ZipItem::Directory},
        {".env", "APP_ENV=local\n"},
        {"artisan", "#!/usr/bin/env php\n", ZipItem::File, 0755},
        {"public/media/large.bin", big},
        {"public/current", "media", ZipItem::Symlink},
    };
    // Lengths run from 0 to 49, so f0.txt is an empty file.
    for (int i = 0; i < 50; ++i) {
        items.push_back({"storage/f" + std::to_string(i) + ".txt", std::string(i, 'x')});
    }
    std::string archive = make(items);
    fs::path out = dir / "out";
    std::string error;
    ASSERT_TRUE(ferro::extractZip(archive, out.string(), &error, 4)) << error;
    EXPECT_EQ(readFile(out / ".env"), "APP_ENV=local\n");
    EXPECT_EQ(readFile(out / "public/media/large.bin"), big);
    EXPECT_TRUE(fs::is_directory(out / "vendor"));
    EXPECT_EQ(readFile(out / "storage/f49.txt"), std::string(49, 'x'));
    EXPECT_TRUE((fs::status(out / "artisan").permissions() & fs::perms::owner_exec) != fs::perms::none);
    // A link inside the archive is no reason to refuse it, but links are
    // never created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "public/current")));
}

TEST_F(ZipTest, RefusesEntriesAndLinksLeadingOutsideAndWritesNothing)
{
    // Each case puts a harmless ok.txt before the bad entry. An extractor that checked entries
    // only as it reached them would already have written it.
    struct Case {
        const char *what;
        std::vector<ZipItem> items;
    } cases[] = {
        {"dot-dot entry", {{"ok.txt", "1"}, {"../escape.txt", "x"}}},
        {"nested dot-dot", {{"ok.txt", "1"}, {"a/../../escape.txt", "x"}}},
        {"absolute entry", {{"ok.txt", "1"}, {"/tmp/escape.txt", "x"}}},
        {"link to parent", {{"ok.txt", "1"}, {"up", "..", ZipItem::Symlink}}},
        {"link through subfolder", {{"ok.txt", "1"}, {"a/up", "../../etc", ZipItem::Symlink}}},
        {"absolute link", {{"ok.txt", "1"}, {"etc", "/etc", ZipItem::Symlink}}},
    };
    for (const auto &c : cases) {
        std::string archive = make(c.items);
        fs::path out = dir / "out";
        // The cases share one output folder, so leftovers from one must not count against the
        // next.
        fs::remove_all(out);
        std::string error;
        EXPECT_FALSE(ferro::extractZip(archive, out.string(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(fs::exists(out / "ok.txt")) << c.what << ": nothing is written";
        // Both dot-dot entries would land here: from out, "../escape.txt" and "a/../../escape.txt"
        // each end up one level above it.
        EXPECT_FALSE(fs::exists(dir / "escape.txt")) << c.what;
    }
}

TEST_F(ZipTest, CorruptDataAndMissingArchivesFailWithAReason)
{
    std::string archive = make({{"data.txt", std::string(4096, 'q')}});
    // Flip a byte of the stored data: the CRC check must catch it.
    std::string bytes = readFile(archive);
    // A run of 64 equal letters is found only if the entry is stored uncompressed, so this also
    // checks that the fixture wrote it that way.
    std::size_t at = bytes.find(std::string(64, 'q'));
    ASSERT_NE(at, std::string::npos);
    // One letter inside the run changes and the size does not, so the archive's structure still
    // reads correctly and only the content is wrong.
    bytes[at + 10] = 'Q';
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    std::string error;
    EXPECT_FALSE(ferro::extractZip(archive, (dir / "out").string(), &error));
    EXPECT_FALSE(error.empty());

    // Cleared so that the text checked below can only come from this open.
    error.clear();
    EXPECT_FALSE(ferro::ZipArchive::open((dir / "missing.zip").string(), &error));
    EXPECT_NE(error.find("missing.zip"), std::string::npos);
    // Unlike the missing archive, this file exists and can be read but holds no ZIP structure.
    std::ofstream(dir / "not.zip") << "plain text";
    EXPECT_FALSE(ferro::extractZip((dir / "not.zip").string(), (dir / "o2").string(), &error));
}

// Targets are followed step by step from the folder that holds the link. For "a/b/c" with
// "../x/../../../y" the depth starts at 2 and goes 1, 2, 1, 0, then below the root, so it is
// refused. "a/b/up" with "../../c" goes 1, 0 and then to c in the root, so it is accepted.
TEST(ZipLinks, ALinkMustResolveInsideTheRootFromItsOwnFolder)
{
    struct Case {
        const char *link, *target;
        bool inside;
    } cases[] = {
        {"public/current", "media", true},
        {"public/current", "../index.html", true},
        {"a/b/up", "../../c", true},
        {"a/b/c", "./d/../e", true},
        {"up", "..", false},
        {"a/up", "../../etc", false},
        {"a/b/c", "../x/../../../y", false},
        {"etc", "/etc", false},
        {"a/link", "..\\..\\x", false},
        {"a/link", "", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ferro::linkStaysInside(c.link, c.target), c.inside) << c.link << " -> " << c.target;
    }
    // The length of 11 keeps the part after the NUL. Cut off there, the target would be just "b"
    // and look harmless.
    EXPECT_FALSE(ferro::linkStaysInside("a/link", std::string("b\0/../../..", 11)));
}

} // namespace
