// Event frames from the app's writers to PHP's wait, PHP's own posts, the
// waits' time-outs, the queue caps, reset, and shutdown under traffic, in the
// real engine.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine_env.h"
#include "ferro_element_api.h"

using namespace testapp;

namespace {
// Drives the event queue from both ends: C++ code posts frames, PHP scripts run through php() take
// them or post their own, and the tests compare JSON, counters and stderr text. The environment
// registered here belongs to gtest, which starts the engine before the first test and stops it
// after the last, so the tests share one engine and one element region. Queue caps are picked up
// when a region is created, so a test that changes them sets the variables first and then calls
// fresh_region(), and restores the defaults the same way. The fixture empties the queue before
// each of its tests.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The next event as JSON without its timestamp (checked to be now, in ms).
const char *kTake = "$e = ferrovane_element_wait_event(0);"
                    "if ($e === null) { echo 'null'; return; }"
                    "$ts = $e['timestamp']; unset($e['timestamp']);"
                    "$now = (int)(microtime(true) * 1000);"
                    "if (!is_int($ts) || abs($now - $ts) > 5000) echo 'bad timestamp ', $ts, ' ';"
                    "echo json_encode($e, JSON_PRESERVE_ZERO_FRACTION | JSON_UNESCAPED_UNICODE);";

// Takes one frame per call without blocking and gives "null" on an empty queue. A timestamp more
// than 5 seconds off puts extra text before the JSON, so the caller's comparison fails. Zero
// fractions are kept, which lets the expected strings tell the float 0.0 from the integer 0.
std::string take() { return php(kTake); }

// Packs floats as a raw payload in the machine's own byte order, 4 bytes each: four values give 16
// bytes, at offsets 0, 4, 8 and 12.
std::vector<uint8_t> floats(std::initializer_list<float> v)
{
    std::vector<uint8_t> out(v.size() * 4);
    size_t i = 0;
    for (float f : v) std::memcpy(&out[4 * i++], &f, 4);
    return out;
}

// Gives each test a live region with an empty queue, whatever the test before it left behind.
class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The region can be missing, since the shutdown tests end without one; an existing region
        // is kept, along with its caps.
        if (!region()) php("ferrovane_element_init();");
        // A reset discards queued frames but leaves the dropped count alone. Tests here that
        // expect a count of 0 or 1 therefore rely on no earlier overflow in the same region.
        php("ferrovane_element_reset();");
    }
};
} // namespace

void EngineEnvironment::TearDown() { test_engine_stop(); }

// Sends one frame per case through the app's writers and checks the exact keys and value types PHP
// sees. The edge cases are an empty text, which still yields its key, a payload that is not a JSON
// object or array, which arrives as [], and ids of 4294967295, which must not turn negative.
TEST_F(Events, EveryWriterReachesPhp)
{
    // These floats, like the 0.25 of the slider case, are exact in binary, so widening them to
    // PHP's double adds no stray digits to the JSON.
    const std::vector<uint8_t> scroll = floats({1.5f, 2.5f, 100.0f, 200.0f});
    struct Case {
        // A std::function rather than a plain function pointer, because the scroll case captures
        // its payload.
        std::function<int()> post;
        const char *json;
    } cases[] = {
        {[] { return frvn_send_press_event(5, 6); }, R"({"type":0,"callback_id":5,"node_id":6,"x":0.0,"y":0.0})"},
        {[] { return frvn_send_long_press_event(5, 6); }, R"({"type":1,"callback_id":5,"node_id":6,"x":0.0,"y":0.0})"},
        {[] { return frvn_send_text_change_event(5, 6, "héllo", std::strlen("héllo")); },
         R"({"type":2,"callback_id":5,"node_id":6,"text":"héllo"})"},
        {[] { return frvn_send_text_change_event(5, 6, "", 0); },
         R"({"type":2,"callback_id":5,"node_id":6,"text":""})"},
        {[] { return frvn_send_toggle_change_event(5, 6, 1); },
         R"({"type":3,"callback_id":5,"node_id":6,"value":true})"},
        {[] { return frvn_send_submit_event(5, 6, "go", 2); }, R"({"type":4,"callback_id":5,"node_id":6,"text":"go"})"},
        {[] { return frvn_write_event(FRVN_EVENT_FOCUS, 5, 6, nullptr, 0); },
         R"({"type":5,"callback_id":5,"node_id":6})"},
        {[] { return frvn_write_event(FRVN_EVENT_BLUR, 5, 6, "", 0); }, R"({"type":6,"callback_id":5,"node_id":6})"},
        {[&] { return frvn_write_event(FRVN_EVENT_SCROLL, 5, 6, scroll.data(), scroll.size()); },
         R"({"type":7,"callback_id":5,"node_id":6,"offset_x":1.5,"offset_y":2.5,"content_width":100.0,"content_height":200.0})"},
        {[] { return frvn_send_system_back_event(); }, R"({"type":8,"callback_id":0,"node_id":0})"},
        {[] { return frvn_send_slider_change_event(5, 6, 0.25f); },
         R"({"type":9,"callback_id":5,"node_id":6,"value":0.25})"},
        {[] { return frvn_send_checkbox_change_event(5, 6, 0); },
         R"({"type":10,"callback_id":5,"node_id":6,"value":false})"},
        {[] { return frvn_send_radio_change_event(5, 6, "b", 1); },
         R"({"type":11,"callback_id":5,"node_id":6,"value":"b"})"},
        {[] { return frvn_send_select_change_event(5, 6, "opt", 3); },
         R"({"type":12,"callback_id":5,"node_id":6,"value":"opt"})"},
        {[] { return frvn_send_tab_change_event(5, 6, 65535); },
         R"({"type":13,"callback_id":5,"node_id":6,"value":65535})"},
        {[] { return frvn_send_sheet_dismiss_event(5, 6); }, R"({"type":14,"callback_id":5,"node_id":6})"},
        {[] { return frvn_send_hot_reload_event(); }, R"({"type":15,"callback_id":0,"node_id":0})"},
        {[] { return frvn_send_ferro_event("app-ready", 9, R"({"k":[1,2]})", 11); },
         R"({"type":20,"callback_id":0,"node_id":0,"event":"app-ready","payload":{"k":[1,2]}})"},
        {[] { return frvn_send_ferro_event("", 0, R"({"a":1})", 7); },
         R"({"type":20,"callback_id":0,"node_id":0,"payload":{"a":1}})"},
        {[] { return frvn_send_ferro_event("n", 1, "not json", 8); },
         R"({"type":20,"callback_id":0,"node_id":0,"event":"n","payload":[]})"},
        {[] { return frvn_send_ferro_event("n", 1, "5", 1); },
         R"({"type":20,"callback_id":0,"node_id":0,"event":"n","payload":[]})"},
        // A null payload is an empty one, whatever length comes with it.
        {[] { return frvn_element_post_event(FRVN_EVENT_SLIDER_CHANGE, 5, 6, nullptr, 4); },
         R"({"type":9,"callback_id":5,"node_id":6})"},
        {[] { return frvn_send_press_event(4294967295u, 4294967295u); },
         R"({"type":0,"callback_id":4294967295,"node_id":4294967295,"x":0.0,"y":0.0})"},
    };
    // Each frame is taken before the next is posted, so a mismatch points at its own case.
    for (const auto &c : cases) {
        ASSERT_EQ(c.post(), 1) << c.json;
        EXPECT_EQ(take(), c.json);
    }
    // An empty queue at the end shows that no post left a second frame behind.
    EXPECT_EQ(take(), "null");
}

// Posts from PHP and reads back through the same queue. An array payload and a JSON string both
// arrive decoded, a string that is not JSON or a missing payload arrives as [], and ids left out
// read as 0.
TEST_F(Events, PhpPostsNamedEvents)
{
    struct Case {
        const char *call;
        const char *json;
    } cases[] = {
        {"ferrovane_post_event('app-ready', ['a' => 1])",
         R"({"type":20,"callback_id":0,"node_id":0,"event":"app-ready","payload":{"a":1}})"},
        {"ferrovane_post_event('x', 'not json', 3, 4)",
         R"({"type":20,"callback_id":3,"node_id":4,"event":"x","payload":[]})"},
        {"ferrovane_post_event('x')", R"({"type":20,"callback_id":0,"node_id":0,"event":"x","payload":[]})"},
        {"ferrovane_post_event('x', '{\"k\":{\"n\":null}}', 4294967295)",
         R"({"type":20,"callback_id":4294967295,"node_id":0,"event":"x","payload":{"k":{"n":null}}})"},
        {"ferrovane_post_event('x', [1, 2])", R"({"type":20,"callback_id":0,"node_id":0,"event":"x","payload":[1,2]})"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(php(std::string("var_export(") + c.call + ");"), "true") << c.call;
        EXPECT_EQ(take(), c.json) << c.call;
    }
}

// Bad arguments must throw before anything is queued. The case with both an empty name and a
// callback id of -1 expects the message about argument 3, which pins the range check ahead of the
// empty-name check.
TEST_F(Events, PostArgumentErrorsPostNothing)
{
    struct Case {
        const char *call;
        const char *message;
    } cases[] = {
        {"ferrovane_post_event('x', [], -1)",
         "ferrovane_post_event(): Argument #3 ($callback_id) must be between 0 and 4294967295"},
        {"ferrovane_post_event('x', [], 0, 4294967296)",
         "ferrovane_post_event(): Argument #4 ($node_id) must be between 0 and 4294967295"},
        {"ferrovane_post_event('', [], -1)",
         "ferrovane_post_event(): Argument #3 ($callback_id) must be between 0 and 4294967295"},
        {"ferrovane_post_event('')", "ferrovane_post_event(): Argument #1 ($event) cannot be empty"},
        {"ferrovane_post_event('x', new stdClass)", "must be of type array|string, stdClass given"},
    };
    for (const auto &c : cases) {
        // A call that fails to throw prints 'no error', which matches none of the expected
        // messages.
        std::string out = php(std::string("try { ") + c.call +
                              "; echo 'no error'; } catch (Throwable $e) { echo $e->getMessage(); }");
        EXPECT_TRUE(contains(out, c.message)) << c.call << ": " << out;
    }
    // PHP sees the single byte 0xFF, which is not valid UTF-8, so JSON encoding fails. This path
    // gives a message and false instead of an exception.
    std::string out = php("var_export(ferrovane_post_event('x', ['bad' => \"\\xff\"]));");
    EXPECT_TRUE(contains(out, "Event payload could not be encoded as JSON; event not posted.")) << out;
    EXPECT_TRUE(contains(out, "false")) << out;
    // Covers the whole test: neither the thrown errors nor the failed encoding left a frame.
    EXPECT_EQ(php("echo ferrovane_event_queue_stats()['depth'];"), "0");
}

// Covers the three kinds of time-out: 0 polls, a positive value waits that many milliseconds, and
// -1 waits until an event comes.
TEST_F(Events, WaitsAndTimeOuts)
{
    // hrtime counts nanoseconds, so 2e8 is 200 ms, a wide margin for a call that should not block.
    EXPECT_EQ(
        php("$t = hrtime(true); var_export(ferrovane_element_wait_event(0)); echo ' ', (hrtime(true) - $t) < 2e8 ? 'prompt' : 'slow';"),
        "NULL prompt");
    std::string out = php(
        "$t = hrtime(true); var_export(ferrovane_element_wait_event(50)); echo ' ', intdiv(hrtime(true) - $t, 1000000);");
    // An assertion that ends the test here, because the substr and stoi below throw on output
    // without the "NULL " prefix and a number after it.
    ASSERT_EQ(out.rfind("NULL ", 0), 0u) << out;
    // The elapsed time is cut down to whole milliseconds, so 49.9 ms reads as 49; the bound leaves
    // room for that.
    EXPECT_GE(std::stoi(out.substr(5)), 49) << out;

    // A post from another thread wakes a wait without limit.
    std::thread poster([] {
        // The delay gives PHP time to block first. If the post wins the race, the wait still
        // returns the frame, so the result does not depend on timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        frvn_send_tab_change_event(1, 2, 3);
    });
    EXPECT_EQ(php("echo ferrovane_element_wait_event(-1)['value'];"), "3");
    poster.join();

    // Wake-ups that find the queue empty do not extend the deadline: the
    // app keeps broadcasting the event condition while PHP waits 100 ms.
    auto *cond = reinterpret_cast<pthread_cond_t *>(static_cast<uint8_t *>(region()) + 208);
    auto *mutex = reinterpret_cast<pthread_mutex_t *>(static_cast<uint8_t *>(region()) + 144);
    std::atomic<bool> stop{false};
    std::thread waker([&] {
        // The 3-second limit keeps a broken wait from hanging the test: if each wake-up restarted
        // the 100 ms, the broadcasts every 2 ms would hold it until they stop, past the 2-second
        // bound checked below.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!stop && std::chrono::steady_clock::now() < end) {
            pthread_mutex_lock(mutex);
            pthread_cond_broadcast(cond);
            pthread_mutex_unlock(mutex);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(php("var_export(ferrovane_element_wait_event(100));"), "NULL");
    auto waited = std::chrono::steady_clock::now() - t0;
    stop = true;
    waker.join();
    EXPECT_LT(waited, std::chrono::seconds(2)) << "the wait ran until the wake-ups stopped";

    // Time-outs and empty wake-ups leave the counters untouched; the two maxima are the defaults,
    // as no cap variable is set.
    EXPECT_EQ(php("echo json_encode(ferrovane_event_queue_stats());"),
              R"({"depth":0,"bytes":0,"dropped":0,"max_frames":1024,"max_bytes":8388608})");
}

// Frames thrown away by a reset are reported on stderr but not counted as dropped. The 66 bytes
// are two press frames of 33, that is 25 header bytes after the size field plus 8 for x and y; the
// 4-byte size field itself is not counted.
TEST_F(Events, ResetDiscardsQueuedFrames)
{
    frvn_send_press_event(1, 1);
    frvn_send_press_event(2, 2);
    EXPECT_EQ(php("echo json_encode(ferrovane_event_queue_stats());"),
              R"({"depth":2,"bytes":66,"dropped":0,"max_frames":1024,"max_bytes":8388608})");
    std::string log = capture_stderr([] { php("ferrovane_element_reset();"); });
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] Element reset discarded 2 undelivered event(s)")) << log;
    EXPECT_EQ(take(), "null");
}

// Overflow evicts from the front and keeps the new frame. With 1024 frames queued (1024 * 33 =
// 33792 bytes), post 1025 pushes out callback 1, and the message gives the totals from before the
// eviction.
TEST_F(Events, DefaultFrameCapDropsTheOldest)
{
    std::string log = capture_stderr([] {
        for (uint32_t i = 1; i <= 1025; i++) frvn_send_press_event(i, 0);
    });
    EXPECT_TRUE(
        contains(log, "[Ferrovane_Element ERROR] EVENT QUEUE FULL (1024 frames / 33792 bytes queued; cap 1024 frames / "
                      "8388608 bytes) — DROPPED an undelivered event: type=0 callback_id=1 node_id=0 size=33. "
                      "Anything waiting on that callback_id will never be woken. 1 dropped since init."))
        << log;
    EXPECT_EQ(php("$s = ferrovane_event_queue_stats(); echo $s['depth'], ' ', $s['dropped'];"), "1024 1");
    // Callback 2 is now the oldest frame, which confirms that the front was dropped and the order
    // kept.
    EXPECT_EQ(php("echo ferrovane_element_wait_event(0)['callback_id'];"), "2");
    php("ferrovane_element_reset();");
}

TEST_F(Events, CountersStayExactUnderTrafficAndResets)
{
    // A small frame cap, so that drops, resets, takes and posts interleave.
    embed_setenv("FRVN_EVENT_QUEUE_MAX_FRAMES", "100");
    // The new region picks up the cap of 100 and starts with its counters at zero.
    fresh_region();
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; t++) {
        // The thread number is captured by value because the loop variable moves on; the flag and
        // the counter are shared by reference and outlive the threads, which are joined below.
        posters.emplace_back([&, t] {
            while (!stop) {
                posted += frvn_send_press_event(uint32_t(t), 0);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    std::string out;
    // The posters are joined inside the capture, so their overflow messages land in the log too.
    std::string log = capture_stderr([&] {
        // 2000 polls with a reset on every 50th make 40 resets, spread among the takes while three
        // threads post.
        out = php(
            "$got = 0; for ($i = 0; $i < 2000; $i++) { if ($i % 50 == 0) ferrovane_element_reset();"
            "if (ferrovane_element_wait_event(0) !== null) $got++; usleep(50); } echo $got > 0 ? 'took' : 'none';");
        stop = true;
        for (auto &p : posters) p.join();
    });
    EXPECT_EQ(out, "took");
    EXPECT_GT(posted.load(), 1000);
    EXPECT_TRUE(contains(log, "EVENT QUEUE FULL")) << "the cap was never reached";
    // What the counters say is what the queue holds.
    EXPECT_EQ(php("$s = ferrovane_event_queue_stats(); $n = 0; while (ferrovane_element_wait_event(0) !== null) $n++;"
                  "echo $s['depth'] == $n && $s['bytes'] == 33 * $n && $n <= 100 ? 'exact' : json_encode([$s, $n]);"
                  "echo ' ', json_encode(array_slice(ferrovane_event_queue_stats(), 0, 2));"),
              R"(exact {"depth":0,"bytes":0})");
    embed_unsetenv("FRVN_EVENT_QUEUE_MAX_FRAMES");
    // Without a new region the small cap would stay in force for later tests.
    fresh_region();
}

// Tries each cap alone with the other set to 0, which switches that limit off.
TEST(Caps, SmallCapsFromTheEnvironment)
{
    embed_setenv("FRVN_EVENT_QUEUE_MAX_FRAMES", "3");
    embed_setenv("FRVN_EVENT_QUEUE_MAX_BYTES", "0");
    fresh_region();
    std::string log = capture_stderr([] {
        // A post that evicts an older frame still returns 1, since its own frame was queued. Node
        // ids run from 11, so the log shows both ids of the evicted frame.
        for (uint32_t i = 1; i <= 5; i++) EXPECT_EQ(frvn_send_press_event(i, 10 + i), 1);
    });
    EXPECT_TRUE(contains(
        log, "cap 3 frames / 0 bytes) — DROPPED an undelivered event: type=0 callback_id=1 node_id=11 size=33."))
        << log;
    EXPECT_TRUE(contains(
        log,
        "callback_id=2 node_id=12 size=33. Anything waiting on that callback_id will never be woken. 2 dropped since init."))
        << log;
    // Five posts against a cap of 3 drop callbacks 1 and 2, leaving 3 * 33 = 99 bytes.
    EXPECT_EQ(php("echo json_encode(ferrovane_event_queue_stats());"),
              R"({"depth":3,"bytes":99,"dropped":2,"max_frames":3,"max_bytes":0})");
    EXPECT_EQ(
        php("for ($i = 0; $i < 4; $i++) { $e = ferrovane_element_wait_event(0); echo $e ? $e['callback_id'] : 'null', ' '; }"),
        "3 4 5 null ");

    // A byte cap of 100: three 33-byte frames fit, a 200-byte frame empties
    // the queue and is delivered anyway, and the next post drops it.
    embed_setenv("FRVN_EVENT_QUEUE_MAX_FRAMES", "0");
    embed_setenv("FRVN_EVENT_QUEUE_MAX_BYTES", "100");
    fresh_region();
    for (uint32_t i = 1; i <= 3; i++) frvn_send_press_event(i, 0);
    std::string text(171, 'x'); // payload 4 + 171, size 25 + 175 = 200
    log = capture_stderr([&] { EXPECT_EQ(frvn_send_text_change_event(9, 9, text.data(), text.size()), 1); });
    size_t lines = 0;
    // Counts the overflow messages; moving p on by one keeps find from returning the same match
    // again. One message per evicted frame makes 3.
    for (size_t p = 0; (p = log.find("EVENT QUEUE FULL", p)) != std::string::npos; p++) lines++;
    EXPECT_EQ(lines, 3u) << log;
    EXPECT_TRUE(contains(
        log, "[Ferrovane_Element ERROR] Event frame is 200 bytes, larger than the entire 100-byte queue budget "
             "(type=2 callback_id=9) — delivering it anyway, but nothing can queue behind it until it is drained."))
        << log;
    // The queue holds 200 bytes against a cap of 100: an oversized frame is let in once the queue
    // is empty, rather than refused.
    EXPECT_EQ(php("$s = ferrovane_event_queue_stats(); echo $s['depth'], ' ', $s['bytes'], ' ', $s['dropped'];"),
              "1 200 3");
    capture_stderr([] { frvn_send_press_event(10, 0); });
    // 200 + 33 exceeds 100, so the large frame goes as the fourth drop and callback 10 is what
    // remains.
    EXPECT_EQ(
        php("$s = ferrovane_event_queue_stats(); echo $s['depth'], ' ', $s['dropped'], ' ', ferrovane_element_wait_event(0)['callback_id'];"),
        "1 4 10");
    // A reset empties the queue: the frames it discarded no longer count
    // against the byte cap.
    for (uint32_t i = 1; i <= 3; i++) frvn_send_press_event(i, 0);
    php("ferrovane_element_reset();");
    log = capture_stderr([] {
        for (uint32_t i = 1; i <= 3; i++) frvn_send_press_event(i, 0);
    });
    EXPECT_FALSE(contains(log, "EVENT QUEUE FULL")) << log;
    // Had the reset left its 99 bytes on the books, these posts would have overflowed. The drop
    // count stays at 4: a reset neither clears it nor adds to it.
    EXPECT_EQ(php("$s = ferrovane_event_queue_stats(); echo $s['depth'], ' ', $s['bytes'], ' ', $s['dropped'];"),
              "3 99 4");

    embed_unsetenv("FRVN_EVENT_QUEUE_MAX_FRAMES");
    embed_unsetenv("FRVN_EVENT_QUEUE_MAX_BYTES");
    fresh_region();
}

// Shuts the region down while one thread is blocked in an endless wait and four others post. The
// waiter must return null, and posts begun after the shutdown must report 0.
TEST(Shutdown, WhileAWaiterWaitsAndTheAppPosts)
{
    fresh_region();
    // Queued before the waiter starts, so it has an event to take even if the posters are slow to
    // begin.
    frvn_send_press_event(1, 1);
    auto waiter = php_async(
        "$n = 0; while (($e = ferrovane_element_wait_event(-1)) !== null) $n++; echo 'done ', $n > 0 ? 'got events' : 'none';");
    std::atomic<bool> shut{false};
    std::atomic<int> queued_after{0}, posts{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; t++) {
        posters.emplace_back([&, t] {
            int late = 0;
            while (late < 50) {
                // Read before the post, so a post that was already under way when the shutdown
                // finished is not held to the rule. Each thread then makes 50 late posts, enough
                // to show that the refusal lasts.
                bool after = shut.load();
                int ok = frvn_send_text_change_event(uint32_t(t), 0, "abc", 3);
                posts++;
                if (after) {
                    late++;
                    queued_after += ok;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Clears the recorded calls so that the "unregister" count below belongs to this shutdown
    // alone.
    clear_calls();
    std::string log = capture_stderr([] { php("ferrovane_element_shutdown();"); });
    shut = true;
    // The time limit comes before get(), which would otherwise block forever on a waiter that was
    // never woken.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the waiter hangs";
    EXPECT_EQ(waiter.get(), "done got events");
    for (auto &p : posters) p.join();
    EXPECT_GT(posts.load(), 200);
    EXPECT_EQ(queued_after.load(), 0) << "posts after shutdown report failure";
    EXPECT_EQ(count("unregister"), 1);
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] Element region destroyed")) << log;
    // With no region left, the C calls fail quietly: a post returns 0 and the statistics read 0,
    // even for the frame cap.
    EXPECT_EQ(frvn_element_post_event(0, 0, 0, nullptr, 0), 0);
    FrvnEventQueueStats s;
    frvn_get_event_queue_stats(&s);
    EXPECT_EQ(s.max_frames, 0u);
    std::string out = php("var_export(ferrovane_post_event('x')); var_export(ferrovane_element_wait_event(0));");
    EXPECT_TRUE(contains(out, "Element runtime is not initialized; event not posted.")) << out;
    EXPECT_TRUE(contains(out, "Element not initialized.")) << out;
    // Ties each result to its own call: false is printed after the first warning and before the
    // second, and NULL follows the second.
    EXPECT_TRUE(contains(out, "false\nWarning")) << out;
    EXPECT_TRUE(contains(out, "\nNULL")) << out;
}

// Frames still queued at shutdown are lost, and the log must say how many.
TEST(Shutdown, DiscardsQueuedFramesLoudly)
{
    // Creates a region if the previous test ended without one.
    php("ferrovane_element_init();");
    frvn_send_press_event(1, 1);
    frvn_send_press_event(1, 1);
    std::string log = capture_stderr([] { php("ferrovane_element_shutdown();"); });
    EXPECT_TRUE(contains(log, "[Ferrovane_Element] Discarded 2 undelivered event(s) at shutdown")) << log;
    // After the shutdown there is no flat buffer to hand out, so the call gives null.
    EXPECT_EQ(frvn_get_active_flat_buffer(nullptr), nullptr);
}
