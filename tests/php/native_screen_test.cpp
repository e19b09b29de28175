// The native-screen package (php/mobile/src/Native) in the real engine with
// the real extension: the builder's tree as the region holds it, callback
// ids across republishes, and the event loop (batches, epoch, hot reload,
// shutdown, redirect) driven by the app's event writers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine_env.h"
#include "ferro_element_api.h"

using namespace testapp;
using namespace std::chrono_literals;

namespace {
const auto *g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

const std::string kLoad = std::string("foreach (['Callbacks', 'Node', 'Screen'] as $c) require_once '") +
                          FERRO_SOURCE_DIR +
                          "/php/mobile/src/Native/' . $c . '.php';"
                          "use Ferro\\Mobile\\Native\\{Node, Screen};";

// A counter screen: column 1 holds the text leaf 2 (the count) and the
// button 3, whose press adds one; button 4 hands over to /notes.
const std::string kCounter = kLoad + R"(
$n = 0;
$s = new Screen(function () use (&$n) { return Node::make('column', 1)->layout(['width' => 200, 'padding' => 8])
    ->style(['background_color' => '#ff0000'])->children(
        Node::make('text', 2)->props(['text' => "count $n"]),
        Node::make('button', 3)->props(['label' => 'Add'])->onPress(function () use (&$n) { $n++; }),
        Node::make('button', 4)->onPress(fn ($e, $s) => $s->redirect('/notes'))
            ->on('long_press', fn () => null)); }, 50);
)";

std::string text_of(const Frame &f, size_t index)
{
    for (auto &p : props_of(f, record_at(f.flat, index)))
        if (p.key == "text") return std::string(p.value.begin() + 2, p.value.end()); // u16 length, bytes
    return "?";
}

bool wait_frames(size_t n)
{
    for (int i = 0; i < 400 && frames().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return frames().size() >= n;
}
} // namespace

void EngineEnvironment::TearDown() { test_engine_stop(); }

TEST(NativeScreen, BuilderTreeReadBackAndStableCallbackIds)
{
    fresh_region();
    clear_frames();
    std::string out = php(kCounter + R"(
$a = $s->tree(); $n = 5; $b = $s->tree();
$same = $a['children'][1]['on_press'] === $b['children'][1]['on_press']
    && $a['children'][2] == $b['children'][2] && $a['children'][0] != $b['children'][0];
$s2 = new Screen(fn () => Node::make('column', 9), 50);
echo json_encode([$same, ferrovane_element_publish($a), $s->callbacks()->idFor(3, 'press'),
    $s->callbacks()->idFor(4, 'press'), $s->callbacks()->idFor(4, 'long_press'), $s->callbacks()->idFor(2, 'press')]);
)");
    EXPECT_EQ(out, "[true,true,1,2,3,null]");
    auto fs = frames();
    ASSERT_EQ(fs.size(), 1u);
    const Frame &f = fs[0];
    ASSERT_EQ(f.node_count, 4u);
    Record root = record_at(f.flat, 0), text = record_at(f.flat, 1), add = record_at(f.flat, 2),
           go = record_at(f.flat, 3);
    EXPECT_EQ(f.types[root.type], "column");
    EXPECT_EQ(f.types[add.type], "button");
    EXPECT_EQ(root.id, 1u);
    EXPECT_EQ(root.child_count, 3);
    EXPECT_EQ(root.width, 200.0f);
    EXPECT_EQ(root.padding[0], 8.0f);
    EXPECT_EQ(root.bg, 0xFFFF0000u);
    EXPECT_EQ(text.id, 2u);
    EXPECT_EQ(text_of(f, 1), "count 0");
    EXPECT_EQ(text.on_press, 0u);
    EXPECT_EQ(add.id, 3u);
    EXPECT_EQ(add.on_press, 1u);
    EXPECT_EQ(go.id, 4u);
    EXPECT_EQ(go.on_press, 2u);
    EXPECT_EQ(go.on_long_press, 3u);

    // Ids out of the u32 range are refused, not truncated.
    EXPECT_EQ(php(kLoad + "try { Node::make('text', 0); } catch (InvalidArgumentException $e) { echo 'refused'; }"),
              "refused");
}

TEST(NativeScreen, LoopTakesEveryQueuedEventBeforeRepublishingAndLeavesOnHotReload)
{
    fresh_region();
    clear_frames();
    // Three presses wait in the queue before the loop starts: one republish follows all three.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(frvn_send_press_event(1, 3), 1);
    auto fut = php_async(kCounter + "$seen = 0; $s->listen(function () use (&$seen) { $seen++; });"
                                    "echo $s->run(), ' ', $n, ' ', $seen, ' ', $s->publishes();");
    ASSERT_TRUE(wait_frames(2));
    ASSERT_EQ(frvn_send_hot_reload_event(), 1);
    ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(fut.get(), "hot_reload 3 3 2");
    auto fs = frames();
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(text_of(fs[0], 1), "count 0");
    EXPECT_EQ(text_of(fs[1], 1), "count 3");
}

TEST(NativeScreen, ChangedEpochSendsTheTreeAgainAndShutdownEndsTheLoop)
{
    fresh_region();
    clear_frames();
    auto fut = php_async(kCounter + "echo $s->run(), ' ', $s->publishes();");
    ASSERT_TRUE(wait_frames(1));
    // An event without a callback changes nothing: no second frame.
    ASSERT_EQ(frvn_send_press_event(0, 99), 1);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(frames().size(), 1u);
    // A reset empties the shadow and moves the epoch: the unchanged tree comes again, whole.
    php("ferrovane_element_reset();");
    ASSERT_TRUE(wait_frames(2));
    Frame again = frames()[1];
    EXPECT_EQ(again.node_count, 4u);
    EXPECT_EQ(text_of(again, 1), "count 0");
    php("ferrovane_element_shutdown();");
    ASSERT_EQ(fut.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(fut.get(), "shutdown 2");
    fresh_region();
}

TEST(NativeScreen, RedirectHandsOverWithoutRepublishing)
{
    fresh_region();
    clear_frames();
    // The first press counts; the redirect press ends the batch, so the later press never runs.
    ASSERT_EQ(frvn_send_press_event(1, 3), 1);
    ASSERT_EQ(frvn_send_press_event(2, 4), 1);
    ASSERT_EQ(frvn_send_press_event(1, 3), 1);
    EXPECT_EQ(php(kCounter + "echo $s->run(), ' ', $s->redirectTarget(), ' ', $n, ' ', $s->publishes();"),
              "redirect /notes 1 1");
    EXPECT_EQ(frames().size(), 1u);
}
