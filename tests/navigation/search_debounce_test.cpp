// The search field's debounced reports on a manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search_debounce.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;

struct Sent {
    uint32_t callbackId, nodeId;
    std::string text;
    std::chrono::milliseconds at;
    // Compares all four members, so an expected list also fixes the time of each send.
    bool operator==(const Sent &) const = default;
};

// The send callback holds this object's address, so a Field must stay where it was made. The clock
// is declared first because the initialiser of debounce uses it, and debounce is a pointer so that
// a test can destroy it while the clock and the sent list live on.
struct Field {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<Sent> sent;
    std::unique_ptr<SearchDebounce> debounce = std::make_unique<SearchDebounce>(
        clock, [this](uint32_t cb, uint32_t node, const std::string &text) {
            sent.push_back({cb, node, text, clock->now()});
        });
};

TEST(SearchDebounce, SendsOnlyTheLastTextAfterTheQuietInterval)
{
    Field f;
    f.debounce->configure({7, 42, 300});
    f.debounce->textChanged("a");
    f.clock->advance(100ms);
    f.debounce->textChanged("ab");
    f.clock->advance(100ms);
    f.debounce->textChanged("abc");
    // The last change came at 200 ms, so the send is due at 500 ms. This step reaches 499 ms, and
    // the next one sends.
    f.clock->advance(299ms);
    EXPECT_TRUE(f.sent.empty());
    f.clock->advance(1ms);
    EXPECT_EQ(f.sent, (std::vector<Sent>{{7, 42, "abc", 500ms}}));
    EXPECT_FALSE(f.debounce->sendWaiting());
    // Clearing is a change too; the same text again is sent again.
    f.debounce->textChanged("");
    f.clock->advance(300ms);
    f.debounce->textChanged("");
    f.clock->advance(300ms);
    ASSERT_EQ(f.sent.size(), 3u);
    EXPECT_EQ(f.sent[1].text, "");
    EXPECT_EQ(f.sent[2].text, "");
}

TEST(SearchDebounce, ZeroOrNegativeSendsEveryChangeAtOnce)
{
    for (int64_t ms : {0, -5}) {
        Field f;
        f.debounce->configure({7, 42, ms});
        f.debounce->textChanged("a");
        f.debounce->textChanged("ab");
        EXPECT_EQ(f.sent, (std::vector<Sent>{{7, 42, "a", 0ms}, {7, 42, "ab", 0ms}})) << ms;
        // The sends did not go through the clock, so nothing may be left waiting on it.
        EXPECT_EQ(f.clock->pending(), 0u);
    }
}

TEST(SearchDebounce, NoCallbackSendsNothingAndLeavesAWaitingSend)
{
    Field f;
    f.debounce->configure({7, 42, 300});
    f.debounce->textChanged("a");
    // Callback id 0 means no callback: "ab" is dropped, and it neither cancels nor replaces "a",
    // which still goes out at 300 ms with the old ids.
    f.debounce->configure({0, 42, 300});
    f.debounce->textChanged("ab");
    f.clock->advance(300ms);
    EXPECT_EQ(f.sent, (std::vector<Sent>{{7, 42, "a", 300ms}}));
}

TEST(SearchDebounce, AWaitingSendOutlivesItsFieldWithTheIdsItStartedWith)
{
    Field f;
    f.debounce->configure({7, 42, 300});
    f.debounce->textChanged("late");
    f.debounce->configure({9, 43, 300}); // a new tree: new ids from now on
    f.debounce.reset();                  // the screen is left
    f.clock->advance(300ms);
    EXPECT_EQ(f.sent, (std::vector<Sent>{{7, 42, "late", 300ms}}));
}

} // namespace
} // namespace ferro
