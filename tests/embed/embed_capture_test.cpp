// Output capture rules of the embedding layer: these run on plain threads,
// the way the engine's write hook reaches them from any PHP thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "embed_layer.h"
#include "malloc_text.h"

namespace {

// One entry for each callback run, matched by index with g_seen_lengths. Neither vector is locked,
// so a callback that fills them may only run while a single thread writes.
std::vector<std::string> g_seen;
std::vector<std::size_t> g_seen_lengths;

void recordChunk(const char *chunk, std::size_t length)
{
    // Built from the pointer alone, so the copy ends at the first NUL; the length is kept apart to
    // show how much the chunk really held.
    g_seen.emplace_back(chunk);
    g_seen_lengths.push_back(length);
}

std::string collected()
{
    // The length comes from the layer and not from strlen, so bytes behind a NUL are compared too.
    // A null buffer reads as an empty text.
    const char *data = get_collected_output();
    return data ? std::string(data, get_collected_output_length()) : std::string();
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_seen_lengths.clear();
        override_embed_module_output(recordChunk);
        // The buffer outlives a single test on this thread, so what the previous one left must go
        // before any length is compared.
        clear_output_buffer();
    }
    void TearDown() override { override_embed_module_output(nullptr); }
};

TEST_F(CaptureTest, EmptyWriteReturnsZeroAndSkipsTheCallback)
{
    EXPECT_EQ(capture_php_output("", 0), 0u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(get_collected_output_length(), 0u);
}

TEST_F(CaptureTest, WritesReachCallbackThenBufferInOrder)
{
    EXPECT_EQ(capture_php_output("HTTP/1.1 ", 9), 9u);
    EXPECT_EQ(capture_php_output("200 OK", 6), 6u);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], "HTTP/1.1 ");
    EXPECT_EQ(g_seen[1], "200 OK");
    EXPECT_EQ(collected(), "HTTP/1.1 200 OK");
    // 9 + 6 = 15 bytes are held, so index 15 is the terminator that lets the buffer be read as a C
    // string.
    EXPECT_EQ(get_collected_output()[15], '\0');
}

TEST_F(CaptureTest, BytesPastANulByteAreKept)
{
    const char chunk[] = {'a', '\0', 'b', 'c'};
    capture_php_output(chunk, sizeof chunk);
    // The callback's text ends at the NUL, but its length tells the rest.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "a");
    EXPECT_EQ(g_seen_lengths[0], 4u);
    EXPECT_EQ(collected(), std::string(chunk, sizeof chunk));
    std::size_t length = 0;
    ferro::MallocText copy(copy_collected_output(&length));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy.get(), length), std::string(chunk, sizeof chunk));
}

TEST_F(CaptureTest, CapAcceptsExactFitAndDropsOneByteMoreWhole)
{
    override_embed_module_output(nullptr);
    // held + chunk + 1 == cap: appended.
    std::string big(FERRO_OUTPUT_CAP - 1 - 10, 'x');
    append_output("0123456789", 10);
    append_output(big.data(), big.size());
    // 10 + (cap - 11) = cap - 1 bytes of text, and the terminator takes the last byte.
    EXPECT_EQ(get_collected_output_length(), FERRO_OUTPUT_CAP - 1);
    EXPECT_EQ(get_thread_output_buffer()->capacity, FERRO_OUTPUT_CAP);
    EXPECT_FALSE(collected_output_overflowed());

    clear_output_buffer();
    append_output("0123456789", 10);
    std::string over(FERRO_OUTPUT_CAP - 10, 'y'); // one byte more than fits
    // 10 held + (cap - 10) + 1 for the terminator = cap + 1, so nothing of this chunk may be kept.
    append_output(over.data(), over.size());
    EXPECT_EQ(get_collected_output_length(), 10u) << "the chunk is dropped whole";
    EXPECT_TRUE(collected_output_overflowed()) << "a dropped chunk is visible to the caller";
    append_output("tail", 4);
    EXPECT_EQ(collected(), "0123456789tail") << "later chunks that fit are still appended";
}

TEST_F(CaptureTest, GrowthIsInWholeStepsAndClearShrinksBack)
{
    override_embed_module_output(nullptr);
    std::string chunk(FERRO_OUTPUT_STEP, 'z'); // needs one byte more than one step
    append_output(chunk.data(), chunk.size());
    EXPECT_EQ(get_thread_output_buffer()->capacity, 2 * FERRO_OUTPUT_STEP);
    std::string big(FERRO_OUTPUT_CAP - FERRO_OUTPUT_STEP - 1, 'z');
    // One step is already held, so the text grows to cap - 1 bytes and the terminator brings the
    // need to exactly the cap.
    append_output(big.data(), big.size());
    EXPECT_EQ(get_thread_output_buffer()->capacity, FERRO_OUTPUT_CAP);
    clear_output_buffer();
    EXPECT_EQ(get_thread_output_buffer()->capacity, FERRO_OUTPUT_STEP);
    EXPECT_EQ(get_collected_output_length(), 0u);
    EXPECT_FALSE(collected_output_overflowed());
    EXPECT_STREQ(get_collected_output(), "");
}

TEST(CaptureThreads, EachThreadCollectsOnlyItsOwnWrites)
{
    // recordChunk's vectors have no lock, so no callback may be installed while the threads write.
    override_embed_module_output(nullptr);
    constexpr int kThreads = 4;
    constexpr int kWrites = 2000;
    // Sized before the threads start: each one writes only its own element, and no reallocation
    // can move the strings under them.
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            clear_output_buffer();
            char mark = static_cast<char>('A' + t);
            for (int i = 0; i < kWrites; ++i) {
                capture_php_output(&mark, 1);
            }
            // Must be read on the thread that wrote, since another thread would get its own buffer
            // here.
            results[t] = collected();
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], std::string(kWrites, static_cast<char>('A' + t)));
    }
}

} // namespace
