// The debug log file: entry format, sessions, clearing, concurrent appends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "files.h"
#include "debug_logger.h"

using namespace ferro;
namespace fs = std::filesystem;

namespace {

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = ferro::test::freshSandbox("ferro-debuglog");
        file = (dir / "nested/ferrovane_debug.log").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> lines() const
    {
        std::ifstream in(file);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) {
            all.push_back(line);
        }
        return all;
    }

    fs::path dir;
    std::string file;
};

const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (.*)$)");

std::string messageOf(const std::string &line)
{
    std::smatch m;
    return std::regex_match(line, m, stamp) ? m[1].str() : "<no time stamp: " + line + ">";
}

} // namespace

TEST_F(DebugLogTest, EachSessionBeginsWithItsMarkerAndEntriesAreKeptAcrossSessions)
{
    {
        DebugLogger first(file);
        first.log("one");
    }
    ::testing::internal::CaptureStdout();
    {
        DebugLogger second(file);
        second.log("two\nlines");
    }
    std::string echoed = ::testing::internal::GetCapturedStdout();
    auto all = lines();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(messageOf(all[0]), "=== NEW APP SESSION ===");
    EXPECT_EQ(messageOf(all[1]), "one");
    EXPECT_EQ(messageOf(all[2]), "=== NEW APP SESSION ===");
    EXPECT_EQ(messageOf(all[3]), "two");
    EXPECT_EQ(all[4], "lines") << "a message is written unchanged, one time stamp";
    EXPECT_EQ(echoed, "🐛 === NEW APP SESSION ===\n🐛 two\nlines\n");
}

TEST_F(DebugLogTest, ClearingStartsTheFileAgainAlsoWhenItIsMissing)
{
    DebugLogger logger(file);
    logger.log("before");
    logger.clearLog();
    auto all = lines();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(messageOf(all[0]), "=== LOG CLEARED ===");

    fs::remove(file);
    logger.clearLog();
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(logger.getLogPath(), file);
}

TEST_F(DebugLogTest, ConcurrentEntriesLandWhole)
{
    DebugLogger logger(file);
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                logger.log("thread " + std::to_string(t) + " entry " + std::to_string(i) + " " + std::string(200, 'x'));
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    ::testing::internal::GetCapturedStdout();
    auto all = lines();
    ASSERT_EQ(all.size(), 1u + 8 * 50);
    const std::regex entry(R"(thread \d entry \d+ x{200})");
    for (std::size_t i = 1; i < all.size(); ++i) {
        ASSERT_TRUE(std::regex_match(messageOf(all[i]), entry)) << all[i];
    }
}

TEST_F(DebugLogTest, AnUnwritableFolderOnlyLosesTheFileEntries)
{
    fs::create_directories(dir);
    std::ofstream(dir / "blocker") << "a file where a folder should be";
    DebugLogger logger((dir / "blocker/ferrovane_debug.log").string());
    ::testing::internal::CaptureStdout();
    logger.log("still echoed");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "🐛 still echoed\n");
}
