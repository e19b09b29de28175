// Whole-file reads and atomic writes on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "atomic_file.h"

namespace fs = std::filesystem;

namespace {

// Exercises ferro::writeFileAtomically and ferro::readTextFile on real files: what becomes of a
// link at the target, which mode the result has, what a failure reports, and whether the bytes
// come back unchanged. Each test works in a folder carrying its own name, which TearDown removes.
// The results are judged from the folder itself through modeOf and names, so a temporary file left
// behind shows up as an extra entry.
class AtomicFileTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = ferro::test::freshSandbox("ferro-atomic",
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static mode_t modeOf(const fs::path &path)
    {
        struct stat st {};
        // lstat looks at the entry itself; stat would follow a link and report the mode of the
        // file behind it.
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // Nothing but the named entries in the folder: no temporary file left.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto &entry : fs::directory_iterator(dir)) {
            all.push_back(entry.path().filename().string());
        }
        // directory_iterator promises no order, so the names are sorted before they are compared
        // with a fixed list.
        std::sort(all.begin(), all.end());
        return all;
    }
};

TEST_F(AtomicFileTest, ALinkAtTheTargetIsReplacedNotFollowed)
{
    const fs::path real = dir / "real.txt";
    const fs::path link = dir / "link.txt";
    ASSERT_TRUE(ferro::writeFileAtomically(real.string(), "the link's target", 0644));
    // The link holds only the bare file name, which is resolved from the link's own folder.
    fs::create_symlink(real.filename(), link);

    std::string error;
    ASSERT_TRUE(ferro::writeFileAtomically(link.string(), "new text", 0600, &error)) << error;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
    // symlink_status does not follow links. With plain status, a link that survived the write
    // would pass as the regular file behind it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_EQ(ferro::readTextFile(link.string()), "new text");
    EXPECT_EQ(ferro::readTextFile(real.string()), "the link's target") << "the file behind the link is untouched";
    EXPECT_EQ(modeOf(link), 0600u);
    EXPECT_EQ(modeOf(real), 0644u);

    // A dangling link is replaced the same way, and creates nothing where it pointed.
    const fs::path dangling = dir / "dangling.txt";
    fs::create_symlink("nowhere.txt", dangling);
    ASSERT_TRUE(ferro::writeFileAtomically(dangling.string(), "x", 0644, &error)) << error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dangling)));
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling.txt", "link.txt", "real.txt"}));
}

TEST_F(AtomicFileTest, TheFileKeepsExactlyTheModeAskedForWhateverTheUmaskOrTheOldFile)
{
    // Under this mask a file simply created with 0644 ends up as 0600 (0644 & ~077), so the shared
    // cases pass only if the mode is applied in spite of the mask. The mask belongs to the process
    // and is put back after the loop.
    const mode_t before = ::umask(077);
    struct Case {
        const char *name;
        mode_t existing; // 0: no file there yet
        mode_t asked;
    } cases[] = {
        {"new-shared", 0, 0644},      {"new-private", 0, 0600},    {"new-script", 0, 0755},
        {"over-private", 0600, 0644}, {"over-shared", 0644, 0600}, {"over-script", 0755, 0640},
    };
    for (const Case &c : cases) {
        const fs::path path = dir / c.name;
        if (c.existing) {
            ASSERT_TRUE(ferro::writeFileAtomically(path.string(), "old", c.existing));
            ASSERT_EQ(modeOf(path), c.existing) << c.name;
        }
        // The first pass meets either no file or the old one; the second always replaces the file
        // the first pass wrote.
        for (bool durable : {true, false}) {
            ASSERT_TRUE(ferro::writeFileAtomically(path.string(), "new", c.asked, nullptr, durable)) << c.name;
            EXPECT_EQ(modeOf(path), c.asked) << c.name << (durable ? " durable" : " not durable");
            EXPECT_EQ(ferro::readTextFile(path.string()), "new") << c.name;
        }
    }
    ::umask(before);
    EXPECT_EQ(names().size(), std::size(cases)) << "no temporary file is left beside the targets";
}

TEST_F(AtomicFileTest, AFailedWriteNamesThePathAndLeavesNothing)
{
    std::string error;
    const std::string path = (dir / "missing-folder/file.txt").string();
    EXPECT_FALSE(ferro::writeFileAtomically(path, "x", 0644, &error));
    // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
    // system's reason open.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_TRUE(names().empty());
}

TEST_F(AtomicFileTest, ReadsWholeFilesOrSaysWhyNot)
{
    // 196619 bytes: three blocks of 64 KiB and 11 bytes more, so the end does not fall on a block
    // boundary.
    std::string bytes(3 * 65536 + 11, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // As 7 is odd, i * 7 passes through all 256 byte values before repeating. Byte 0 is
        // already NUL, so code that treats the data as a C string would lose everything.
        bytes[i] = static_cast<char>(i * 7);
    }
    const fs::path big = dir / "big.bin";
    ASSERT_TRUE(ferro::writeFileAtomically(big.string(), bytes, 0644));
    EXPECT_EQ(ferro::readTextFile(big.string()), bytes) << "every byte, NULs and all, past one buffer";

    ASSERT_TRUE(ferro::writeFileAtomically((dir / "empty").string(), "", 0644));
    // An empty file gives an empty string, not nullopt, which stands for a failed read.
    EXPECT_EQ(ferro::readTextFile((dir / "empty").string()), "");

    // Files that tell no size (procfs) are read to their end all the same.
    auto status = ferro::readTextFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Pid:"), std::string::npos);

    std::string error;
    const std::string missing = (dir / "missing").string();
    EXPECT_EQ(ferro::readTextFile(missing, &error), std::nullopt);
    EXPECT_EQ(error, missing + ": cannot be opened");
    // Linux lets a folder be opened for reading and refuses only the read itself, hence a
    // different message from the missing file's.
    EXPECT_EQ(ferro::readTextFile(dir.string(), &error), std::nullopt) << "a folder is no file";
    EXPECT_EQ(error, dir.string() + ": cannot be read");
}

} // namespace
