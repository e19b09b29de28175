// The frame tracker, interaction tracker, memory probe and JSON reports,
// without a display: frames come from a fake display link, media time from
// a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame_tracker.h"
#include "interaction_tracker.h"
#include "perf_export.h"

using namespace ferro;
using nlohmann::json;

namespace {

// The tests drive the trackers by hand: timestamps go straight into onFrame or onFrameDrawn, and
// the results are read from published figures, snapshots or report JSON. This link just counts its
// starts and stops and drops the callbacks it is given, so no frame arrives that a test did not
// send. InteractionTracker takes its time from Clock, which a test moves before each hook, while a
// drawn frame carries its own time. The report tests skip the trackers and hand fixed measurements
// and intervals to PerfExport. Times going in are seconds; intervals and legs coming out are
// milliseconds.
struct FakeLink : DisplayLink {
    int starts = 0, stops = 0;
    bool running = false;
    void start(std::function<void(double)>, std::function<void()>) override
    {
        ++starts;
        running = true;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
};

// The first function returned by clocks() captures this object, so a Clock must stay in place and
// outlive the tracker using it. The tests declare it before the tracker for that reason: locals
// are destroyed in reverse order.
struct Clock {
    double now = 0;
    InteractionTracker::Clocks clocks()
    {
        return {[this] { return now; }, [] { return 1.7e12; }};
    }
};

// Feeds intervals (ms) to a running tracker, from a first frame at 1 s.
void feed(FrameTracker &tracker, const std::vector<double> &intervals)
{
    // The first frame has no predecessor, so n intervals take n + 1 frames. An interval of 20
    // sends frames at 1.0 and 1.02.
    double t = 1.0;
    tracker.onFrame(t);
    for (double ms : intervals) {
        t += ms / 1000;
        tracker.onFrame(t);
    }
}

// The callback id is 1 in every measurement. The total is passed separately and not summed from
// the legs, so a test can put one value on a boundary, or make it infinite, without touching the
// others.
InteractionMeasurement measurement(std::string type, double delivery, double compose, double paint, double total)
{
    return {1, std::move(type), 1.7e12, delivery, compose, paint, total};
}

// The rates are compared with a tolerance because the intervals come from subtracting accumulated
// timestamps, which leaves rounding error. The counts must match exactly.
void expectFigures(const FrameFigures &f, FrameFigures want)
{
    EXPECT_NEAR(f.fps, want.fps, 1e-6);
    EXPECT_NEAR(f.p99Ms, want.p99Ms, 1e-6);
    EXPECT_EQ(f.jankCount, want.jankCount);
    EXPECT_EQ(f.frameCount, want.frameCount);
}

// Plain nlohmann::json sorts its keys while parsing and would hide the order in the text;
// ordered_json keeps them as they were written.
std::vector<std::string> keysInTextOrder(const std::string &text)
{
    std::vector<std::string> keys;
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
    for (const auto &item : parsed.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

} // namespace

// ---- frame tracker ------------------------------------------------------------------

TEST(FrameTracker, StartsOnceStopsEmptiesAndKeepsFigures)
{
    Clock clock;
    InteractionTracker interactions(clock.clocks());
    FrameTracker tracker(interactions);
    auto link = std::make_shared<FakeLink>();
    tracker.setDisplayLink(link);
    tracker.setEnabled(true);
    // Enabling twice must not start the link a second time.
    tracker.setEnabled(true);
    EXPECT_EQ(link->starts, 1);
    tracker.publish(); // no interval yet: nothing published
    EXPECT_EQ(tracker.figures.get(), FrameFigures{});

    // One 20 ms interval gives 1000 / 20 = 50 fps and a p99 of 20, and counts as jank because it
    // is above 16.67.
    feed(tracker, {20});
    tracker.publish();
    expectFigures(tracker.figures.get(), {50, 20, 1, 1});

    // Disabling stops the link and empties the ring, but the published figures stay. Publishing
    // from the empty ring must leave them alone too, and not replace them with zeros.
    tracker.setEnabled(false);
    EXPECT_FALSE(link->running);
    EXPECT_TRUE(tracker.intervalsSnapshot().empty());
    EXPECT_EQ(tracker.head(), 0u);
    tracker.publish();
    expectFigures(tracker.figures.get(), {50, 20, 1, 1});

    // A restart's first frame records no interval.
    tracker.setEnabled(true);
    EXPECT_EQ(link->starts, 2);
    // The last frame before the stop was at 1.02 s. If that time survived the restart, this frame
    // would record an interval of about 3980 ms.
    tracker.onFrame(5.0);
    EXPECT_TRUE(tracker.intervalsSnapshot().empty());
}

// The ring holds 120 intervals, so 150 of them wrap it once and overwrite the first 30 slots. The
// head is the next slot to be written, 150 - 120 = 30, which after a wrap is also where the oldest
// interval sits.
TEST(FrameTracker, RingKeepsTheLatest120InSlotOrder)
{
    Clock clock;
    InteractionTracker interactions(clock.clocks());
    FrameTracker tracker(interactions);
    tracker.setDisplayLink(std::make_shared<FakeLink>());
    tracker.setEnabled(true);
    // Intervals 1..150 ms in steps of exact binary fractions of a second.
    std::vector<double> intervals;
    for (int i = 1; i <= 150; ++i) {
        intervals.push_back(i * 0.125);
    }
    feed(tracker, intervals);
    const auto slots = tracker.intervalsSnapshot();
    ASSERT_EQ(slots.size(), 120u);
    EXPECT_EQ(tracker.head(), 30u);
    EXPECT_NEAR(slots[0], 121 * 0.125, 1e-6); // the newest 30 in slots 0..29
    EXPECT_NEAR(slots[29], 150 * 0.125, 1e-6);
    EXPECT_NEAR(slots[30], 31 * 0.125, 1e-6); // the oldest kept at the head
    EXPECT_NEAR(slots[119], 120 * 0.125, 1e-6);
    tracker.publish();
    // The frame count is the number of intervals held in the ring, not the 150 that were recorded.
    EXPECT_EQ(tracker.figures.get().frameCount, 120);
}

// Checks the figures computed from a bare list of intervals. The rate is 1000 divided by the mean,
// and an interval is jank when it is strictly above 16.67.
TEST(FrameTracker, CondenseRows)
{
    struct Row {
        std::vector<double> intervals;
        double fps, p99;
        int jank;
    };
    // Gives 1, 2, ... n, so the mean is (n + 1) / 2 and the value at sorted index i is i + 1.
    auto ramp = [](int n) {
        std::vector<double> v;
        for (int i = 1; i <= n; ++i) {
            v.push_back(i);
        }
        return v;
    };
    // The p99 values fit the sorted index floor(n * 0.99) - 1, not below 0. For ramp(50) that is
    // 49 - 1 = 48, which holds 49; its jank is 17 to 50, or 34 intervals. Two zero intervals have
    // a zero mean and must give 0 fps instead of a division by zero.
    const std::vector<Row> rows = {
        {{20}, 50, 20, 1},
        {{16.67}, 1000 / 16.67, 16.67, 0},
        {{16.671}, 1000 / 16.671, 16.671, 1},
        {{0, 0}, 0, 0, 0},
        {ramp(2), 1000 / 1.5, 1, 0},
        {ramp(3), 500, 2, 0},
        {ramp(50), 1000 / 25.5, 49, 34},
        {ramp(100), 1000 / 50.5, 99, 84},
        {ramp(120), 1000 / 60.5, 118, 104},
    };
    for (const auto &row : rows) {
        const auto f = FrameTracker::condense(row.intervals);
        // Ends the test before an empty result is dereferenced below.
        ASSERT_TRUE(f);
        EXPECT_DOUBLE_EQ(f->fps, row.fps) << row.intervals.size();
        EXPECT_DOUBLE_EQ(f->p99Ms, row.p99) << row.intervals.size();
        EXPECT_EQ(f->jankCount, row.jank) << row.intervals.size();
        EXPECT_EQ(f->frameCount, int(row.intervals.size()));
    }
    // Without intervals there is no result at all, which differs from a result full of zeros.
    EXPECT_FALSE(FrameTracker::condense({}));
}

// ---- interaction tracker ---------------------------------------------------------

TEST(InteractionTracker, ThreeLegsOfTheWorkedExample)
{
    Clock clock;
    InteractionTracker t(clock.clocks());
    std::vector<std::string> lines;
    t.setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    t.setEnabled(true, true);
    // The legs are differences between neighbouring events: 10.120 - 10.000 is the delivery,
    // 10.128 - 10.120 the compose and post, and 10.140 - 10.128 the paint. Together they make the
    // total of 140 ms.
    clock.now = 10.000;
    t.onInteractionStart(7, "press");
    clock.now = 10.120;
    t.onTreeUpdateReceived();
    clock.now = 10.128;
    t.onTreePostedToMain();
    // The clock still reads 10.128 here, so the paint leg can be 12 ms only if the frame's own
    // time is used.
    t.onFrameDrawn(10.140);
    const auto list = t.snapshot().interactions;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(list[0].eventDeliveryMs, 120, 1e-6);
    EXPECT_NEAR(list[0].composePostMs, 8, 1e-6);
    EXPECT_NEAR(list[0].framePaintMs, 12, 1e-6);
    EXPECT_NEAR(list[0].totalMs, 140, 1e-6);
    EXPECT_EQ(lines, (std::vector<std::string>{"INTERACTION cb=7 type=press event_delivery=120.00ms "
                                               "compose_post=8.00ms frame_paint=12.00ms TOTAL=140.00ms"}));
    // The next frame finds no new tree: nothing more.
    t.onFrameDrawn(10.160);
    EXPECT_EQ(t.snapshot().interactions.size(), 1u);
}

TEST(InteractionTracker, WhichStartsAFrameCloses)
{
    Clock clock;
    InteractionTracker t(clock.clocks());
    t.setEnabled(true);
    clock.now = 1.0;
    t.onInteractionStart(1, "press");
    clock.now = 1.1;
    // An open start is replaced by a later one with the same callback id, so the delivery runs
    // from 1.1 and not from 1.0.
    t.onInteractionStart(1, "text_change"); // replaces the first
    clock.now = 1.2;
    t.onTreeUpdateReceived();
    // The frame closes starts made strictly before the tree arrived. This one has the same time,
    // 1.2, so that tree cannot be its answer.
    t.onInteractionStart(2, "toggle_change"); // at the arrival time: stays open
    clock.now = 1.3;
    t.onTreePostedToMain();
    // The frame time lies before the posting at 1.3, so the paint leg is held at 0 instead of
    // going negative. The total is still 1.25 - 1.1 = 150 ms, so here the legs (100 + 100 + 0) do
    // not add up to it.
    t.onFrameDrawn(1.25); // before the apply: paint 0, total not clamped
    auto list = t.snapshot().interactions;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].callbackId, 1);
    EXPECT_EQ(list[0].type, "text_change");
    EXPECT_NEAR(list[0].eventDeliveryMs, 100, 1e-6);
    EXPECT_DOUBLE_EQ(list[0].framePaintMs, 0);
    EXPECT_NEAR(list[0].totalMs, 150, 1e-6);

    // Callback 2 waits for the next tree.
    clock.now = 1.5;
    t.onTreeUpdateReceived();
    t.onTreePostedToMain();
    t.onFrameDrawn(1.52);
    list = t.snapshot().interactions;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].type, "toggle_change");
}

TEST(InteractionTracker, DisabledHooksAndTheCaptureWindow)
{
    Clock clock;
    InteractionTracker t(clock.clocks());
    // The window is started without enabling the tracker, which shows that the two switches are
    // separate: intervals are kept, while the interaction hooks below leave nothing behind.
    t.startCaptureWindow();
    clock.now = 1;
    t.onInteractionStart(3);
    t.onTreeUpdateReceived();
    t.onTreePostedToMain();
    t.onFrameDrawn(2);
    t.recordFrameInterval(16); // the window records while tracking is off
    EXPECT_TRUE(t.snapshot().interactions.empty());
    EXPECT_EQ(t.snapshot().captureWindowFrames, std::vector<double>{16});

    t.reset(); // empties the window's list, which keeps recording
    t.recordFrameInterval(17);
    EXPECT_EQ(t.snapshot().captureWindowFrames, std::vector<double>{17});
    t.setEnabled(true);
    // Ending the window stops the recording but keeps what it holds, so the 17 can still be read
    // afterwards.
    t.setEnabled(false); // ends the window
    t.recordFrameInterval(18);
    EXPECT_EQ(t.snapshot().captureWindowFrames, std::vector<double>{17});
    // A new window begins with an empty list. The 17 is dropped at the start and the 19 comes
    // after the stop, so nothing is left.
    t.startCaptureWindow();
    t.stopCaptureWindow();
    t.recordFrameInterval(19);
    EXPECT_TRUE(t.snapshot().captureWindowFrames.empty());
}

// Checks the path from one tracker to the other: a frame given to FrameTracker closes open
// interactions, and its interval goes to the capture window. The interaction tracker needs its own
// enabling for the first part.
TEST(FrameTracker, DrawnFramesCloseInteractionsAndFeedTheCaptureWindow)
{
    Clock clock;
    InteractionTracker interactions(clock.clocks());
    FrameTracker tracker(interactions);
    tracker.setDisplayLink(std::make_shared<FakeLink>());
    tracker.setEnabled(true);
    interactions.setEnabled(true);
    interactions.startCaptureWindow();
    clock.now = 0.5;
    interactions.onInteractionStart(9, "press");
    clock.now = 0.6;
    interactions.onTreeUpdateReceived();
    interactions.onTreePostedToMain();
    tracker.onFrame(1.0); // the first frame: no interval, but it was drawn
    EXPECT_EQ(interactions.snapshot().interactions.size(), 1u);
    // The second frame is the first to have a predecessor, so the window gets one interval, of
    // about 16 ms.
    tracker.onFrame(1.016);
    EXPECT_EQ(interactions.snapshot().captureWindowFrames.size(), 1u);
}

TEST(MemoryProbe, ResidentSizeAndBaseline)
{
    const std::int64_t resident = MemoryProbe::currentResidentBytes();
    // The kernel's VmRSS (kB) for the same process, a moment apart.
    std::ifstream status("/proc/self/status");
    std::string line;
    std::int64_t rssKb = 0;
    while (std::getline(status, line)) {
        // Matches the label at the start of the line. After its six characters, stoll skips the
        // blanks and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0) {
            rssKb = std::stoll(line.substr(6));
        }
    }
    ASSERT_GT(rssKb, 0);
    // The two readings are taken at different moments and the process may grow or shrink in
    // between, so a fifth of the kernel's figure is allowed as difference.
    EXPECT_NEAR(double(resident), double(rssKb * 1024), double(rssKb * 1024) * 0.2);

    // The baseline is shared by the whole process, so one set earlier has to be cleared before a
    // first value can be expected.
    MemoryProbe::resetBaseline();
    const std::int64_t first = MemoryProbe::ensureBaseline();
    EXPECT_GT(first, 0);
    // Filling the 64 MiB with ones writes to its pages, which makes them resident; memory that is
    // merely reserved would not count.
    std::vector<char> grow(64 << 20, 1); // touched: resident
    // A baseline that is already set is returned unchanged, however much the process has grown
    // since.
    EXPECT_EQ(MemoryProbe::ensureBaseline(), first);
    MemoryProbe::resetBaseline();
    // After a reset the baseline is measured afresh. Of the 64 MiB growth 48 are required, which
    // leaves room for other memory released meanwhile.
    EXPECT_GE(MemoryProbe::ensureBaseline(), first + (48 << 20));
    EXPECT_EQ(grow[grow.size() - 1], 1);
}

// ---- reports -------------------------------------------------------------------------

TEST(PerfExport, PercentileIndexRows)
{
    // The expected indices fit floor(n * p) - 1, not below 0. For n = 10 and p = 0.95 that is 9 -
    // 1 = 8; for n = 1 it would be -1 and becomes 0. Interpolating or rounding up would break
    // these rows.
    struct Row {
        std::size_t n, p50, p95, p99;
    };
    for (const Row r : {Row{1, 0, 0, 0}, Row{2, 0, 0, 0}, Row{3, 0, 1, 1}, Row{4, 1, 2, 2}, Row{10, 4, 8, 8},
                        Row{20, 9, 18, 18}, Row{100, 49, 94, 98}, Row{120, 59, 113, 117}}) {
        EXPECT_EQ(PerfExport::percentileIndex(r.n, 0.5), r.p50) << r.n;
        EXPECT_EQ(PerfExport::percentileIndex(r.n, 0.95), r.p95) << r.n;
        EXPECT_EQ(PerfExport::percentileIndex(r.n, 0.99), r.p99) << r.n;
    }
}

TEST(PerfExport, EmptyExportAndCaptureWindow)
{
    // Without data the statistics sections are left out altogether, while the counts and the raw
    // lists stay. The keys come out in alphabetical order.
    const std::string text = PerfExport::jsonString(PerfExport::exportObject({}, {}, 1700000000000));
    EXPECT_EQ(keysInTextOrder(text), (std::vector<std::string>{"frame_count", "framework", "interaction_count",
                                                               "raw_frames", "raw_interactions", "timestamp"}));
    const json back = json::parse(text);
    EXPECT_EQ(back["framework"], "Ferrovane WISP (iOS)");
    EXPECT_TRUE(back["timestamp"].is_number_integer());
    EXPECT_EQ(back["timestamp"], 1700000000000);
    EXPECT_EQ(back["interaction_count"], 0);
    EXPECT_TRUE(back["raw_frames"].is_array() && back["raw_frames"].empty());

    const std::string capture = PerfExport::jsonString(PerfExport::captureWindowObject({}));
    // The whole object is compared, so an additional key would fail as well.
    EXPECT_EQ(json::parse(capture), (json{{"framework", "Ferrovane WISP (iOS)"}, {"frame_count", 0}}));
}

TEST(PerfExport, FrameStatisticsOfTenIntervals)
{
    // The list runs down from 19 to 10. The percentiles need a sorted order, yet raw_frames must
    // still begin with 19, so sorting must not change the exported list.
    std::vector<double> frames;
    for (int ms = 19; ms >= 10; --ms) {
        frames.push_back(ms); // unsorted, as slots are
    }
    const std::string text = PerfExport::jsonString(PerfExport::exportObject({}, frames, 1));
    const json back = json::parse(text);
    const json &f = back["frame_times_ms"];
    EXPECT_EQ(keysInTextOrder(nlohmann::ordered_json::parse(text)["frame_times_ms"].dump()),
              (std::vector<std::string>{"average", "avg_animation_ms", "avg_draw_ms", "avg_input_ms", "avg_layout_ms",
                                        "avg_sync_ms", "count", "fps", "jank_count", "jank_rate", "max", "min", "p50",
                                        "p95", "p99"}));
    EXPECT_EQ(f["count"], 10);
    // Sorted, index i holds 10 + i. The p50 index is 5 - 1 = 4, giving 14; p95 and p99 both land
    // on index 8, giving 18.
    EXPECT_EQ(f["p50"], 14.0);
    EXPECT_EQ(f["p95"], 18.0);
    EXPECT_EQ(f["p99"], 18.0);
    EXPECT_EQ(f["min"], 10.0);
    EXPECT_EQ(f["max"], 19.0);
    EXPECT_EQ(f["average"], 14.5);
    // The janky intervals are 17, 18 and 19; 16 itself is not counted.
    EXPECT_EQ(f["jank_count"], 3);
    EXPECT_EQ(f["jank_rate"], 0.3);
    EXPECT_EQ(f["fps"], 1000 / 14.5);
    // nlohmann::json treats 10 and 10.0 as equal, so the comparisons above cannot tell an integer
    // from a float. The number types are part of the format and are checked separately.
    for (const char *key :
         {"count", "jank_count", "avg_input_ms", "avg_animation_ms", "avg_layout_ms", "avg_draw_ms", "avg_sync_ms"}) {
        EXPECT_TRUE(f[key].is_number_integer()) << key;
    }
    for (const char *key : {"average", "p50", "p95", "p99", "min", "max", "jank_rate", "fps"}) {
        EXPECT_TRUE(f[key].is_number_float()) << key;
    }
    // raw_frames in slot order, with integer zeros.
    ASSERT_EQ(back["raw_frames"].size(), 10u);
    EXPECT_EQ(back["raw_frames"][0]["total_ms"], 19.0);
    EXPECT_TRUE(back["raw_frames"][0]["total_ms"].is_number_float());
    EXPECT_TRUE(back["raw_frames"][0]["sync_ms"].is_number_integer());
}

TEST(PerfExport, JankBoundaries)
{
    struct Row {
        double interval;
        int jank;
    };
    // The report's frame statistics count an interval as jank above 16 ms, a lower limit than the
    // 16.67 used by FrameTracker::condense. An interval of 16.5 is therefore jank here and not
    // there.
    for (const Row r : {Row{16.0, 0}, Row{16.01, 1}, Row{16.5, 1}}) {
        const json f = PerfExport::frameStatsJson({r.interval});
        EXPECT_EQ(f["jank_count"], r.jank) << r.interval;
    }
    InteractionSnapshot s;
    // Interactions are judged against 16.67, and a value equal to it is not jank. Paint and total
    // sit on the limit in the first measurement and just above it in the second, so one of two
    // counts and the rate is 0.5.
    s.interactions = {measurement("press", 1, 1, 16.67, 16.67), measurement("press", 1, 1, 16.671, 16.671)};
    const json j = json::parse(PerfExport::jsonString(PerfExport::exportObject(s, {}, 1)))["interaction_jank"];
    EXPECT_EQ(j["paint_jank_count"], 1);
    EXPECT_EQ(j["trip_jank_count"], 1);
    EXPECT_EQ(j["paint_jank_rate"], 0.5);
}

TEST(PerfExport, InteractionSections)
{
    InteractionSnapshot s;
    // With a single interaction the average, percentiles and extremes all equal its total. The
    // paint of 12 is within the limit and the total of 140 is over it, so the two jank counts
    // differ.
    s.interactions = {measurement("press", 120, 8, 12, 140)};
    std::string text = PerfExport::jsonString(PerfExport::exportObject(s, {16.0}, 1));
    EXPECT_EQ(keysInTextOrder(text),
              (std::vector<std::string>{"compose_post_ms", "event_delivery_ms", "frame_count", "frame_paint_ms",
                                        "frame_times_ms", "framework", "interaction_by_type", "interaction_count",
                                        "interaction_jank", "interaction_latency_ms", "raw_frames", "raw_interactions",
                                        "timestamp"}));
    json back = json::parse(text);
    for (const char *key : {"average", "p50", "p95", "p99", "min", "max"}) {
        EXPECT_EQ(back["interaction_latency_ms"][key], 140.0) << key;
        EXPECT_TRUE(back["interaction_latency_ms"][key].is_number_float()) << key;
    }
    EXPECT_EQ(back["interaction_jank"], (json{{"paint_jank_count", 0},
                                              {"paint_jank_rate", 0.0},
                                              {"trip_jank_count", 1},
                                              {"trip_jank_rate", 1.0},
                                              {"effective_fps", 1000 / 140.0}}));
    EXPECT_EQ(back["raw_interactions"][0]["callback_id"], 1);
    EXPECT_TRUE(back["raw_interactions"][0]["timestamp"].is_number_float());

    // The presses are grouped although another type lies between them. Their delivery average is
    // (1 + 3) / 2 = 2, and the p50 of the totals 6 and 12 is the lower one, at index 0.
    s.interactions = {measurement("press", 1, 2, 3, 6), measurement("text_change", 4, 5, 6, 15),
                      measurement("press", 3, 4, 5, 12)};
    back = json::parse(PerfExport::jsonString(PerfExport::exportObject(s, {}, 1)));
    const json &types = back["interaction_by_type"];
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types["press"]["count"], 2);
    EXPECT_EQ(types["press"]["event_delivery_avg"], 2.0);
    EXPECT_EQ(types["press"]["p50"], 6.0);
    EXPECT_EQ(types["text_change"]["count"], 1);
    EXPECT_EQ(types["text_change"]["frame_paint_avg"], 6.0);

    // A zero mean gives the integer 0 as the rate.
    s.interactions = {measurement("press", 0, 0, 0, 0)};
    back = json::parse(PerfExport::jsonString(PerfExport::exportObject(s, {0.0}, 1)));
    EXPECT_TRUE(back["interaction_jank"]["effective_fps"].is_number_integer());
    EXPECT_TRUE(back["frame_times_ms"]["fps"].is_number_integer());
}

TEST(PerfExport, UnwritableReportsAreEmptyObjects)
{
    InteractionSnapshot s;
    // JSON has no infinity or NaN, and the library would write null for them. The report becomes
    // an empty object instead, so one such value discards everything else in it.
    s.interactions = {measurement("press", 1, 1, 1, std::numeric_limits<double>::infinity())};
    EXPECT_EQ(PerfExport::jsonString(PerfExport::exportObject(s, {}, 1)), "{}");
    EXPECT_EQ(PerfExport::jsonString(PerfExport::exportObject({}, {std::nan("")}, 1)), "{}");
    // These two bytes are not valid UTF-8, which the library refuses to serialise by default. The
    // caller still gets a parseable object and no exception.
    s.interactions = {measurement("pr\xff\xfe", 1, 1, 1, 3)};
    EXPECT_EQ(PerfExport::jsonString(PerfExport::exportObject(s, {}, 1)), "{}");
}
