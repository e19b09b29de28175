// The virtual list's window tracker on a manual clock, its size guards, and
// the bottom sheet's detents, without a display.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>

#include "sheet_detents.h"
#include "visible_window_tracker.h"

namespace ferro {
namespace {

// Time moves only when a test says so; due work runs in time order.
class ManualClock final : public DelayScheduler {
public:
    // The due time is fixed when the work is scheduled, from the clock's current time. Tokens only
    // count up and are not reused, so a late cancel cannot hit newer work.
    Token schedule(double seconds, std::function<void()> work) override
    {
        const Token token = next_++;
        items_.emplace(token, Item{now_ + seconds, std::move(work)});
        return token;
    }
    // Erases by key, so cancelling work that has already run or was cancelled before does nothing.
    void cancel(Token token) override { items_.erase(token); }

    // Repeatedly runs the earliest item due by the target time. Among equal times the one
    // scheduled first wins, because the map is ordered by token and the comparison is strict. Work
    // scheduled by running work also runs in the same call if it falls due in time.
    void advance(double seconds)
    {
        const double until = now_ + seconds;
        while (true) {
            auto due = items_.end();
            for (auto it = items_.begin(); it != items_.end(); ++it) {
                // The small allowance absorbs rounding: several steps of 0.1 do not add up exactly
                // to a due time computed as a start plus 0.2, and such an item would otherwise be
                // missed.
                if (it->second.at <= until + 1e-9 && (due == items_.end() || it->second.at < due->second.at)) {
                    due = it;
                }
            }
            if (due == items_.end()) {
                break;
            }
            // The clock stands at the item's own due time while it runs, so a delay it schedules
            // counts from there and not from the end of the whole step.
            now_ = due->second.at;
            // The work is moved out and its item erased before the call. It may schedule or cancel
            // items itself, and must not be destroyed while it is running or be found again by the
            // next search.
            std::function<void()> work = std::move(due->second.work);
            items_.erase(due);
            work();
        }
        now_ = until;
    }
    std::size_t waiting() const { return items_.size(); }

private:
    struct Item {
        double at;
        std::function<void()> work;
    };
    double now_ = 0;
    Token next_ = 1;
    std::map<Token, Item> items_;
};

// The member order matters: the tracker is built from the clock and its callback writes to sent,
// so both come first and outlive it. The callback captures this, so a Fixture must stay where it
// was created.
struct Fixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::string> sent;
    VisibleWindowTracker tracker{clock, [this](const WindowRequest &request) {
                                     // Every tracker.update() on a Fixture passes 7 and 42, so
                                     // these checks show that both ids come through to the request
                                     // unchanged.
                                     EXPECT_EQ(request.callbackId, 7u);
                                     EXPECT_EQ(request.nodeId, 42u);
                                     sent.push_back(request.text);
                                 }};

    // Replaces the whole visible set with first to last, both included.
    void show(int64_t first, int64_t last)
    {
        std::set<int64_t> rows;
        for (int64_t i = first; i <= last; ++i) {
            rows.insert(i);
        }
        tracker.setVisible(rows);
    }
};

TEST(VisibleWindowTracker, WorkedExampleAsksOnceThenSettles)
{
    Fixture f;
    // The arguments are count 1000, window 0 to 59, overscan 30, callback 7 and node 42. Rows 45
    // to 55 widened by 30 on each side give the request "15,85".
    f.tracker.update(1000, 0, 59, 30, 7, 42);
    f.show(45, 55);
    f.clock->advance(0.19);
    EXPECT_TRUE(f.sent.empty()) << "asked before the rows had been still for 0.2 s";
    f.clock->advance(0.02);
    ASSERT_EQ(f.sent, std::vector<std::string>{"15,85"});

    f.tracker.update(1000, 15, 85, 30, 7, 42);
    f.clock->advance(0.011);
    EXPECT_EQ(f.sent.size(), 1u) << "the new window covers rows 45..55 with margin";
}

TEST(VisibleWindowTracker, EveryMarkRestartsTheWait)
{
    Fixture f;
    f.tracker.update(1000, 0, 59, 30, 7, 42);
    // Each step marks new rows only 0.1 s after the last, so the 0.2 s wait never runs out in the
    // loop. After it another 0.1 s completes the wait for the last rows, 54 to 64, and 54 - 30 and
    // 64 + 30 give "24,94".
    for (int step = 0; step < 10; ++step) {
        f.show(45 + step, 55 + step);
        f.clock->advance(0.1);
    }
    EXPECT_TRUE(f.sent.empty());
    f.clock->advance(0.1);
    EXPECT_EQ(f.sent, std::vector<std::string>{"24,94"});
}

TEST(VisibleWindowTracker, DecidesFromWindowMarginAndOverscan)
{
    struct Case {
        const char *name;
        int64_t count, from, to, overscan, first, last;
        const char *expected; // "" when nothing is sent
    };
    // The rows fit a margin of a third of the overscan, but at least 1. With overscan 30 it is 10:
    // last row 50 asks because 50 + 10 passes 59, while 49 + 10 does not. A request is the visible
    // range plus the overscan, cut to the list: rows 5 to 95 of 100 become -25 to 125 and then
    // "0,99".
    const Case cases[] = {
        {"deep inside the window", 1000, 0, 59, 30, 20, 30, ""},
        {"bottom margin reached", 1000, 0, 59, 30, 40, 50, "10,80"},
        {"one short of the bottom margin", 1000, 0, 59, 30, 39, 49, ""},
        {"top margin reached", 1000, 100, 200, 30, 105, 115, "75,145"},
        {"top edge needs a window that starts past 0", 1000, 0, 59, 30, 0, 8, ""},
        {"window ends at the last row", 100, 40, 99, 30, 90, 99, ""},
        {"whole list published", 50, 0, 49, 30, 0, 49, ""},
        {"overscan 6 gives margin 2", 1000, 0, 59, 6, 50, 58, "44,64"},
        {"overscan 6, one short of margin 2", 1000, 0, 59, 6, 50, 57, ""},
        {"overscan 0: margin 1, exactly the visible rows", 1000, 0, 59, 0, 50, 59, "50,59"},
        {"overscan 0, inside by the margin of 1", 1000, 0, 59, 0, 50, 58, ""},
        {"clamped to the list's ends", 100, 10, 50, 30, 5, 95, "0,99"},
        {"negative overscan never inverts the range", 1000, 0, 59, -30, 55, 59, "55,59"},
        {"negative overscan, top", 1000, 20, 59, -5, 20, 25, "20,25"},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.tracker.update(c.count, c.from, c.to, c.overscan, 7, 42);
        f.show(c.first, c.last);
        // 0.3 s is safely past the 0.2 s wait, so an empty result means the tracker decided
        // against asking and not that it was still waiting.
        f.clock->advance(0.3);
        const std::vector<std::string> expected = *c.expected ? std::vector<std::string>{c.expected}
                                                              : std::vector<std::string>{};
        EXPECT_EQ(f.sent, expected) << c.name;
    }
}

TEST(VisibleWindowTracker, SameRangeTwiceInARowIsSentOnce)
{
    Fixture f;
    f.tracker.update(1000, 0, 59, 30, 7, 42);
    f.show(45, 55);
    f.clock->advance(0.3);
    // Rows inside come and go; smallest and largest stay: same range.
    f.tracker.markHidden(50);
    f.clock->advance(0.3);
    f.tracker.markVisible(50);
    f.clock->advance(0.3);
    f.tracker.update(1000, 0, 59, 30, 7, 42); // PHP ignored the request
    f.clock->advance(0.3);
    EXPECT_EQ(f.sent, std::vector<std::string>{"15,85"});
    // After another range, the first one may be asked again.
    f.show(46, 56);
    f.clock->advance(0.3);
    f.show(45, 55);
    f.clock->advance(0.3);
    // Only the last range sent is remembered, so "15,85" may go out again once "16,86" has been
    // sent in between.
    EXPECT_EQ(f.sent, (std::vector<std::string>{"15,85", "16,86", "15,85"}));
}

TEST(VisibleWindowTracker, SendsNothingWithoutCallbackRowsOrCount)
{
    // Each case spoils one input and leaves the others fit for a request: row 6 lies past the
    // window's end at 5, which would normally ask. The cases use their own tracker because Fixture
    // insists on callback 7.
    struct Case {
        const char *name;
        int64_t count;
        uint32_t cb;
        bool rows;
    };
    const Case cases[] = {
        {"callback 0", 1000, 0, true},
        {"count 0", 0, 7, true},
        {"negative count", -5, 7, true},
        {"nothing on screen", 1000, 7, false},
    };
    for (const Case &c : cases) {
        auto clock = std::make_shared<ManualClock>();
        int sent = 0;
        VisibleWindowTracker tracker(clock, [&](const WindowRequest &) { ++sent; });
        tracker.update(c.count, 0, 5, 30, c.cb, 42);
        if (c.rows) {
            tracker.setVisible({4, 5, 6});
        }
        clock->advance(1);
        EXPECT_EQ(sent, 0) << c.name;
    }
}

TEST(VisibleWindowTracker, ShrunkCountDropsStaleRowsAndNeverAsksPastTheEnd)
{
    Fixture f;
    f.tracker.update(1000, 0, 59, 30, 7, 42);
    f.show(900, 910);
    f.clock->advance(0.3);
    ASSERT_EQ(f.sent, std::vector<std::string>{"870,940"});
    // The list shrinks under rows still marked visible.
    f.tracker.update(500, 0, 59, 30, 7, 42);
    // Checked before the clock moves: the rows must be dropped by update() itself and not by a
    // later check.
    EXPECT_TRUE(f.tracker.visibleIndexes().empty());
    f.clock->advance(0.3);
    EXPECT_EQ(f.sent.size(), 1u) << "asked for rows the list no longer has";

    // Partly past the end: only the rows that exist count.
    f.show(495, 520);
    f.clock->advance(0.3);
    ASSERT_EQ(f.sent.size(), 2u);
    // Of rows 495 to 520 only those up to 499 exist. 495 - 30 gives 465, and the upper end 499 +
    // 30 is cut to the last row, 499.
    EXPECT_EQ(f.sent.back(), "465,499");
}

TEST(VisibleWindowTracker, PendingCheckDiesWithTheTracker)
{
    // The test keeps its own pointer to the clock, so it can still count the waiting work after
    // the tracker has gone.
    auto clock = std::make_shared<ManualClock>();
    int sent = 0;
    {
        VisibleWindowTracker tracker(clock, [&](const WindowRequest &) { ++sent; });
        tracker.update(1000, 0, 59, 30, 7, 42);
        tracker.setVisible({50, 51});
        EXPECT_EQ(clock->waiting(), 1u) << "a restarted wait leaves the old one behind";
    }
    // The tracker's end must cancel its waiting check, because that work would otherwise reach
    // into a destroyed tracker once the clock moves on.
    EXPECT_EQ(clock->waiting(), 0u);
    clock->advance(1);
    EXPECT_EQ(sent, 0);
}

TEST(VirtualListSizes, RowHeightAndCountStayInsideIntPositions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Pairs of input and expected height. Zero, negative and non-finite values become 56, and the
    // others are held between 1 and 10000, so 0.25 gives 1 and 1e9 gives 10000.
    const std::pair<double, double> heights[] = {
        {56, 56}, {20.5, 20.5}, {0, 56}, {-3, 56}, {nan, 56}, {inf, 56}, {-inf, 56}, {0.25, 1}, {1e9, 10000},
    };
    for (auto [in, out] : heights) {
        EXPECT_EQ(sanitizedRowHeight(in), out) << in;
    }

    // Starts as true so that the first call, which cuts nothing, has to write false itself for the
    // check to pass.
    bool capped = true;
    EXPECT_EQ(drawableRowCount(10000, 56, &capped), 10000);
    EXPECT_FALSE(capped);
    EXPECT_EQ(drawableRowCount(-4, 56, &capped), 0);
    EXPECT_FALSE(capped);
    // 100,000,000 rows of 56 px, doubled, come to 11.2 billion, far over INT_MAX. The two bounds
    // below pin the result to the largest count that still fits, 19,173,961: that many rows take
    // 2,147,483,632 and one more would pass 2,147,483,647.
    const int64_t cut = drawableRowCount(100'000'000, 56, &capped);
    EXPECT_TRUE(capped);
    EXPECT_LE(static_cast<double>(cut) * 56 * 2, static_cast<double>(INT_MAX));
    EXPECT_GT(static_cast<double>(cut + 1) * 56 * 2, static_cast<double>(INT_MAX));
    // INT64_MAX times any height above 1 does not fit in 64 bits, so this also covers a count that
    // cannot simply be multiplied out. The second call leaves out the capped pointer, which is
    // optional.
    EXPECT_EQ(drawableRowCount(INT64_MAX, nan, &capped), drawableRowCount(INT64_MAX, 56));
    EXPECT_TRUE(capped);
}

TEST(SheetDetents, ResolvesTokens)
{
    using K = SheetDetent::Kind;
    const SheetDetent medium{K::medium, 0}, large{K::large, 0};
    auto frac = [](double v) { return SheetDetent{K::fraction, v}; };
    struct Case {
        const char *text;
        // A set, so neither the order of the tokens nor repeats matter: "1,full" resolves to a
        // single fraction of 1.
        std::set<SheetDetent> expected;
    };
    // Tokens are split at commas, trimmed and matched without regard to case. Small stands for
    // 0.25 and full for 1, and a number counts only above 0 and up to 1. Tokens that fail are
    // skipped, and if none is left the result is medium and large.
    const Case cases[] = {
        {"medium,large", {medium, large}},
        {"", {medium, large}},
        {",,,", {medium, large}},
        {"tall,huge", {medium, large}},
        {" Small ,\tFULL\t", {frac(0.25), frac(1.0)}},
        {"0.5", {frac(0.5)}},
        {"1", {frac(1.0)}},
        {"1,full", {frac(1.0)}},
        {"0,1.5,-1,abc,0.5x,nan,inf", {medium, large}},
        // Every form of a floating-point number counts, signed ones too.
        {"+0.5", {frac(0.5)}},
        {" +1 ", {frac(1.0)}},
        {".25", {frac(0.25)}},
        {"5e-1", {frac(0.5)}},
        {"7.5E-1", {frac(0.75)}},
        {"0x1p-1", {frac(0.5)}},
        {"0X.8", {frac(0.5)}},
        {"1.", {frac(1.0)}},
        {"-0.5,+0,-0,+inf,+nan,1e1", {medium, large}},
        {"++0.5,+-0.5,--0.5,-+0.5,+,-,.,e1,0x,0x-1,+ 0.5,0.5e,0,5", {medium, large}},
        {"medium,medium,MEDIUM", {medium}},
        {"large,,small", {frac(0.25), large}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(resolveDetents(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(SheetDetents, DragSettlesOnNearestOrDismissesBelowTheLowest)
{
    // In a height of 600 medium is half, 300, and large stops 10 short of the top, at 590. The
    // heights come out in ascending order, and "0.25,small" gives one entry, because both mean
    // 150.
    const std::vector<double> heights = detentHeights(resolveDetents("medium,large"), 600);
    ASSERT_EQ(heights, (std::vector<double>{300, 590}));
    EXPECT_EQ(detentHeights(resolveDetents("0.25,small"), 600), std::vector<double>{150});

    // Pairs of released height and resting height. The midpoint between the detents is 445, so 446
    // goes up and 444 down. Above the highest detent, 700 comes back to 590. Dismissal starts
    // between 211 and 209, about 0.7 of the lowest detent, and yields no height.
    const std::pair<double, std::optional<double>> drags[] = {
        {590, 590}, {700, 590}, {446, 590}, {444, 300}, {300, 300}, {211, 300}, {209, std::nullopt}, {0, std::nullopt},
    };
    for (auto [height, expected] : drags) {
        EXPECT_EQ(settleSheet(heights, height), expected) << height;
    }
}

} // namespace
} // namespace ferro
