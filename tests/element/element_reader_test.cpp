// The element reader with the real extension: PHP publishes in the engine,
// the hand-off runs inside each publish, the reader thread decodes and
// diffs, and the main context applies. Also the event writers into PHP,
// coalescing, reuse frames, double-buffer safety, hostile headers and the
// screen-swap state of the UI bridge.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "capture_output.h"
#include "element_services.h"
#include "ferro_app_entry.h"
#include "ferro_element_format.h"
#include "ferro_element_api.h"
#include "fuzz_element_input.h"
#include "reader_support.h"

using namespace ferro;
using namespace readertest;
using nlohmann::json;

namespace {

// Starts the PHP engine once for the whole run; the fixtures below only rebuild the element region
// inside it.
class Engine : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(test_engine_start(), 0);
        // The test thread owns the default main context from here on, so no other thread can run
        // the sources that apply trees, and a tree shows up only while a test spins.
        g_main_context_acquire(g_main_context_default());
    }
    void TearDown() override { test_engine_stop(); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Engine);

using ferro::test::captureStdout; // the reader's log lines
using ferro::test::spinFor;
using ferro::test::spinUntil;

// The bridges, the hook and the services are shared by the whole process, so this fixture puts
// each back to a known start before a test and cleans up after it.
class Reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        FerroElementBridge::setReaderHookForTesting({});
        setElementServices({});
        // Shutting down first gives each test a new region, whatever the test before left. Flags 6
        // is the setting that tests switching to 2 (copied buffers) go back to.
        php("ferrovane_element_shutdown(); ferrovane_set_runtime_flags(6); ferrovane_element_init();");
        php(kPrelude);
        ASSERT_NE(FerroElementBridge::registeredRegion(), nullptr);
        // Lets work still under way finish before the UI state is cleared below; a late tree would
        // otherwise fill the bridge again.
        ASSERT_TRUE(settle());
        FerroUIBridge &ui = FerroUIBridge::shared();
        ui.setCurrentTree(std::nullopt);
        ui.setIsActive(false);
        ui.isReloading.set(false);
        ui.screenKey.set(0);
        ui.pendingTransition.set(std::nullopt);
        ui.outgoingScreen.set(std::nullopt);
        ui.navigationPending = false;
        // Registered after the resets, so clearing the old tree is not counted. applied_ also
        // counts notifications without a tree, such as the one for an emptied screen, while
        // onApply gets real trees only. Tests compare applied_ with a value taken earlier, not
        // with a fixed number.
        token_ = ui.observeCurrentTree([this](const std::optional<FerroUITree> &t, const Animation &) {
            applied_++;
            if (t) onApply(*t);
        });
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it goes before settle() can bring in another
        // tree. The hook goes before settle() too, since it may refer to locals of a test body
        // that has ended.
        FerroUIBridge::shared().unobserveCurrentTree(token_);
        FerroElementBridge::setReaderHookForTesting({});
        setElementServices({});
        settle();
    }
    // Runs inside the observer, on the thread that applies; derived fixtures check each tree here,
    // also those a later one replaces before the test body looks.
    virtual void onApply(const FerroUITree &) {}

    // Publishes the PHP expression 'tree' and waits until it is applied;
    // checks that the applied tree is what PHP built.
    FerroUITree publish(const std::string &tree)
    {
        // Taken before the publish, so the wait below sees this tree's own notification. The tree
        // must differ from the last one published: an identical one is skipped by the extension,
        // applied_ stays the same and the wait runs out after five seconds.
        int before = applied_;
        // The expression is evaluated once into $t, so the tree that is published and the one
        // norm() describes are the same. Element 0 of the answer is the publish result, element 1
        // the expected tree.
        std::string out = php("$t = " + tree + "; echo json_encode([ferrovane_element_publish($t), norm($t)]);");
        json j = json::parse(out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << out;
        // ASSERT macros need a void function, so a failure is recorded with EXPECT and an empty
        // tree returned.
        if (j.is_discarded()) return {};
        EXPECT_EQ(j[0], true) << tree;
        EXPECT_TRUE(spinUntil([&] { return applied_ > before; }, std::chrono::milliseconds(5000))) << tree;
        auto current = FerroUIBridge::shared().currentTree();
        EXPECT_TRUE(current.has_value());
        if (!current) return {};
        EXPECT_EQ(toJson(*current->root), j[1]) << tree;
        return *current;
    }

    int applied_ = 0;
    Observable<std::optional<FerroUITree>>::Token token_ = 0;
};

// Follows child indexes down from the root: {} is the root, {1, 2} the third child of its second
// child. Indexes are not checked, and the reference points into t, so t must outlive it. Comparing
// two results compares pointers, which is how the tests tell a kept node from a rebuilt one.
const NodePtr &at(const FerroUITree &t, std::initializer_list<size_t> path)
{
    const NodePtr *p = &t.root;
    for (size_t i : path) p = &(*p)->children()[i];
    return *p;
}

// The root's children are the header at index 0, the list at 1 and the footer at 2. An item's text
// and count follow from its id, so two calls differ only by the ids, their order and the texts in
// $changed.
const char *kScreen = R"PHP(
function items($ids, $changed = []) {
    return array_map(fn($i) => node($i, 'text', ['text' => $changed[$i] ?? "item $i", 'count' => $i]), $ids);
}
function screen($ids, $changed = []) {
    return node(1, 'column', ['gap_hint' => 2.5], [
        node(2, 'text', ['text' => 'Títle ✓', 'font_size' => 20, 'color' => '#336699']),
        node(3, 'column', [], items($ids, $changed)),
        node(4, 'row', [], [node(5, 'button', ['label' => 'Go', 'on_press' => 7, 'disabled' => false,
                                               'options' => ['a', 'b']], [], ['on_press' => 7])]),
    ], ['layout' => ['padding' => 8, 'width' => '50%'], 'style' => ['bg_color' => '#FF0000']]);
}
)PHP";

} // namespace

// Publishes a chain of small edits and checks after each which node objects the diff carried over
// from the tree before and which are new.
TEST_F(Reader, PublishedSequenceArrivesWithUnchangedSubtreesShared)
{
    php(kScreen);
    FerroUITree t0 = publish("screen([10, 11, 12])");
    ASSERT_TRUE(t0.root);
    // Fields the stated part leaves out: layout, style, a colour prop.
    ASSERT_TRUE(t0.root->layout && t0.root->style);
    EXPECT_EQ(t0.root->layout->paddingLeft, 8.0f);
    EXPECT_EQ(t0.root->layout->width, 50.0f);
    EXPECT_EQ(t0.root->layout->widthMode, FRVN_SIZE_PERCENT);
    // '#FF0000' turns into opaque ARGB 0xFFFF0000 and is held as a signed 32-bit value, -65536, in
    // a wider integer.
    EXPECT_EQ(t0.root->style->bgColor, int64_t(int32_t(0xFFFF0000u)));
    // No border colour was given; the default is -16777216, which is 0xFF000000, opaque black.
    EXPECT_EQ(t0.root->style->borderColor, -16777216);
    // A colour read from the props comes back unsigned, unlike the style fields above.
    EXPECT_EQ(at(t0, {0})->props.getColor("color"), 0xFF336699);
    EXPECT_TRUE(FerroUIBridge::shared().isActive());

    // Add a child: the list and its subtree are new; header and footer kept.
    FerroUITree t1 = publish("screen([10, 11, 12, 13])");
    EXPECT_EQ(at(t1, {0}), at(t0, {0}));
    EXPECT_EQ(at(t1, {2}), at(t0, {2}));
    EXPECT_NE(at(t1, {1}), at(t0, {1}));

    // Remove a child.
    FerroUITree t2 = publish("screen([10, 12, 13])");
    EXPECT_EQ(at(t2, {0}), at(t0, {0}));
    EXPECT_EQ(at(t2, {2}), at(t0, {2}));
    EXPECT_EQ(at(t2, {1})->children().size(), 3u);

    // Reorder: children pair by position, so the swapped two are new, the
    // one that stayed in place is kept.
    FerroUITree t3 = publish("screen([12, 10, 13])");
    // Position 0 held id 10 and now holds 12, position 1 the other way round. Both ids were in the
    // tree before, yet neither object is found again at its new place.
    EXPECT_NE(at(t3, {1, 0}), at(t2, {1, 0}));
    EXPECT_NE(at(t3, {1, 1}), at(t2, {1, 1}));
    EXPECT_EQ(at(t3, {1, 2}), at(t2, {1, 2}));
    EXPECT_EQ(at(t3, {0}), at(t0, {0}));

    // One leaf's property: only the path to it is new.
    FerroUITree t4 = publish("screen([12, 10, 13], [13 => 'changed'])");
    // A parent points to its children, so a new leaf needs a new list and a new root; the siblings
    // hang unchanged under the new parents.
    EXPECT_NE(t4.root, t3.root);
    EXPECT_NE(at(t4, {1}), at(t3, {1}));
    EXPECT_NE(at(t4, {1, 2}), at(t3, {1, 2}));
    EXPECT_EQ(at(t4, {1, 0}), at(t3, {1, 0}));
    EXPECT_EQ(at(t4, {1, 1}), at(t3, {1, 1}));
    EXPECT_EQ(at(t4, {0}), at(t0, {0}));
    EXPECT_EQ(at(t4, {2}), at(t0, {2}));

    // Identical republish: skipped by the extension, nothing reaches the app.
    int before = applied_;
    // The publish call answers true for a skipped tree as well, so only was_skip tells the two
    // apart.
    json skip = json::parse(php("echo json_encode([ferrovane_element_publish(screen([12, 10, 13], [13 => 'changed'])),"
                                " ferrovane_last_publish_stats()['was_skip']]);"));
    EXPECT_EQ(skip, json::parse("[true, true]"));
    // There is no event to wait for when nothing should happen; this gives a wrongly sent tree
    // time to show up in applied_.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(applied_, before);

    // The same tree committed again (after a reset): decoded anew, and the
    // diff gives back the very same root.
    php("ferrovane_element_reset();");
    FerroUITree t5 = publish("screen([12, 10, 13], [13 => 'changed'])");
    // The observer is told even when the root is the same object: publish() has just waited for
    // applied_ to grow.
    EXPECT_EQ(t5.root, t4.root);
}

// Sends one event at a time and reads it back in PHP before the next, so a wrong field is blamed
// on the right writer.
TEST_F(Reader, EventWritersReachPhp)
{
    // The cases include edge values: 65535 as a tab index, 4294967295 as a callback id, which must
    // not turn negative, and an empty string as a selection. For a named event, an empty name
    // leaves the key out and a payload that is not JSON arrives as an empty array.
    struct Case {
        std::function<bool()> send;
        const char *expected;
    } cases[] = {
        {[] { return FerroUIBridge::sendPressEvent(7, 5); },
         R"({"type":0,"callback_id":7,"node_id":5,"x":0.0,"y":0.0})"},
        {[] { return FerroUIBridge::sendLongPressEvent(8, 6); },
         R"({"type":1,"callback_id":8,"node_id":6,"x":0.0,"y":0.0})"},
        {[] { return FerroElementBridge::sendTextChangeEvent(1, 2, "héllo"); },
         R"({"type":2,"callback_id":1,"node_id":2,"text":"héllo"})"},
        {[] { return FerroElementBridge::sendToggleChangeEvent(1, 2, true); },
         R"({"type":3,"callback_id":1,"node_id":2,"value":true})"},
        {[] { return FerroElementBridge::sendSubmitEvent(3, 4, "go"); },
         R"({"type":4,"callback_id":3,"node_id":4,"text":"go"})"},
        {[] { return FerroElementBridge::sendSliderChangeEvent(3, 4, 0.5f); },
         R"({"type":9,"callback_id":3,"node_id":4,"value":0.5})"},
        {[] { return FerroUIBridge::sendCheckboxChangeEvent(3, 4, false); },
         R"({"type":10,"callback_id":3,"node_id":4,"value":false})"},
        {[] { return FerroElementBridge::sendRadioChangeEvent(3, 4, "r"); },
         R"({"type":11,"callback_id":3,"node_id":4,"value":"r"})"},
        {[] { return FerroElementBridge::sendSelectChangeEvent(3, 4, ""); },
         R"({"type":12,"callback_id":3,"node_id":4,"value":""})"},
        {[] { return FerroElementBridge::sendTabChangeEvent(3, 4, 65535); },
         R"({"type":13,"callback_id":3,"node_id":4,"value":65535})"},
        {[] { return FerroUIBridge::sendSheetDismissEvent(4294967295u, 9); },
         R"({"type":14,"callback_id":4294967295,"node_id":9})"},
        {[] { return FerroElementBridge::sendSystemBackEvent(); }, R"({"type":8,"callback_id":0,"node_id":0})"},
        {[] { return FerroUIBridge::sendHotReloadEvent(); }, R"({"type":15,"callback_id":0,"node_id":0})"},
        {[] { return FerroElementBridge::sendFerroEvent("app-ready", R"({"a":1})"); },
         R"({"type":20,"callback_id":0,"node_id":0,"event":"app-ready","payload":{"a":1}})"},
        {[] { return FerroElementBridge::sendFerroEvent("", "not json"); },
         R"({"type":20,"callback_id":0,"node_id":0,"payload":[]})"},
    };
    std::vector<std::string> interactions;
    ElementServices services;
    services.onInteractionStart = [&](uint32_t cb, std::string_view type) {
        interactions.push_back(std::to_string(cb) + ":" + std::string(type));
    };
    setElementServices(services);
    for (const auto &c : cases) {
        ASSERT_TRUE(c.send()) << c.expected;
        // The timestamp differs on each run, so it is checked apart, within five seconds of PHP's
        // clock, and removed. The output is one letter, T or F, followed by the event as JSON.
        std::string out = php(
            "$e = ferrovane_element_wait_event(0); $ts = $e['timestamp'];"
            "unset($e['timestamp']); echo abs($ts - (int)(microtime(true) * 1000)) < 5000 ? 'T' : 'F',"
            " json_encode($e);");
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], 'T') << out;
        EXPECT_EQ(json::parse(out.substr(1)), json::parse(c.expected)) << out;
    }
    // Of the fifteen events only these four kinds start an interaction. The checkbox does not,
    // although the toggle does, and neither do submit, slider or the system events.
    EXPECT_EQ(interactions, (std::vector<std::string>{"7:press", "8:long_press", "1:text_change", "1:toggle_change"}));
    // A wait of 0 returns at once, with NULL when the queue is empty; this also shows that no
    // writer queued a second event.
    EXPECT_EQ(php("var_export(ferrovane_element_wait_event(0));"), "NULL");

    // A press from another thread wakes a PHP wait without limit.
    std::thread poster([] {
        // The delay makes it likely that PHP is already blocked when the press comes. Without it
        // the press could be queued first, and the wait would return without having slept.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        FerroUIBridge::sendPressEvent(42, 1);
    });
    EXPECT_EQ(php("echo ferrovane_element_wait_event(-1)['callback_id'];"), "42");
    poster.join();

    // Without a region the writers report the loss and count it.
    php("ferrovane_element_shutdown();");
    // The count runs on for the whole process, so the test looks at the increase.
    uint64_t lost = FerroElementBridge::lostEventCount();
    EXPECT_FALSE(FerroUIBridge::sendPressEvent(1, 1));
    EXPECT_EQ(FerroElementBridge::lostEventCount(), lost + 1);
    php("ferrovane_element_init();");
}

// Every applied tree must be complete and of one frame: each node carries the
// frame's serial.
class ConsistentReader : public Reader {
protected:
    // The two defaults differ on purpose: a node without a serial reads -2 and the root without
    // one reads -1, so a lost property counts as torn even when the root lost its own.
    void onApply(const FerroUITree &t) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t serial = t.root->props.getInt("serial", -1);
        size_t count = 0;
        // A std::function, because the lambda has to call itself through a name.
        std::function<void(const FerroUINode &)> walk = [&](const FerroUINode &n) {
            count++;
            if (n.props.getInt("serial", -2) != serial) torn_++;
            for (const auto &c : n.children()) walk(*c);
        };
        walk(*t.root);
        if (count != expectedNodes_) incomplete_++;
        serials_.push_back(serial);
    }
    std::mutex mutex_;
    // Number of nodes in each tree, the root included. A test sets it before its first publish;
    // with the 0 it starts with, each tree would count as incomplete.
    size_t expectedNodes_ = 0;
    // Counts nodes that do not match their root, not trees, so one bad tree can add many.
    int torn_ = 0;
    int incomplete_ = 0;
    std::vector<int64_t> serials_;
};

// Forty publishes in a single PHP call meet a reader that needs at least 15 ms for each decode.
// Reading them all would take 600 ms, so frames have to be replaced before they are read.
TEST_F(ConsistentReader, FasterThanTheReaderOnlyTheNewestCompleteTreeIsApplied)
{
    // Fifty text nodes and the root.
    expectedNodes_ = 51;
    FerroElementBridge::setReaderHookForTesting([] { std::this_thread::sleep_for(std::chrono::milliseconds(15)); });
    // The counters are running totals that earlier tests have moved, so only differences mean
    // something.
    auto before = FerroElementBridge::stats();
    // Copied buffers: the hand-off never waits for the reader, so publishes
    // outrun it (with lent buffers each one waits for at most one decode).
    php("ferrovane_set_runtime_flags(2);");
    php(R"(
        function serial_tree($i, $n = 50) {
            $kids = [];
            for ($k = 0; $k < $n; $k++) $kids[] = node(100 + $k, 'text', ['serial' => $i, 'text' => "n$k"]);
            return node(1, 'column', ['serial' => $i], $kids);
        }
        for ($i = 0; $i < 40; $i++) ferrovane_element_publish(serial_tree($i));
        ferrovane_set_runtime_flags(6);
    )");
    ASSERT_TRUE(settle());
    auto after = FerroElementBridge::stats();
    EXPECT_GT(after.replaced - before.replaced, 0u); // bursts coalesce
    EXPECT_LT(after.decoded - before.decoded, 40u);
    ASSERT_TRUE(FerroUIBridge::shared().currentTree());
    // Frames may be skipped, but not the last one: serial 39 has to be on screen once all is
    // quiet.
    EXPECT_EQ(FerroUIBridge::shared().currentTree()->root->props.getInt("serial"), 39);
    EXPECT_EQ(torn_, 0);
    EXPECT_EQ(incomplete_, 0);
    // Applied in publishing order.
    EXPECT_TRUE(std::is_sorted(serials_.begin(), serials_.end()));
}

// Changes between copied and lent buffers while frames are still being read, so that a hand-over
// between the two modes meets a busy reader.
TEST_F(ConsistentReader, DoubleBufferFlagTogglesNeverTearATree)
{
    expectedNodes_ = 31;
    std::atomic<int> n{0};
    // The delay goes round 0, 700, 1400 and 2100 microseconds, so publishes meet the reader at
    // different points of its work. The counter is atomic because the hook runs on the reader
    // thread.
    FerroElementBridge::setReaderHookForTesting(
        [&n] { std::this_thread::sleep_for(std::chrono::microseconds((n++ % 4) * 700)); });
    // The flags change on each third frame: 6 at frame 0, 2 at 3, 6 at 6. The text grows from 0 to
    // 49 characters and starts over, so property data changes in size and place from frame to
    // frame, and a mixed read would hardly go unseen.
    php(R"(
        function serial_tree2($i) {
            $kids = [];
            for ($k = 0; $k < 30; $k++) $kids[] = node(100 + $k, 'text', ['serial' => $i, 'text' => str_repeat('x', $i % 50)]);
            return node(1, 'column', ['serial' => $i], $kids);
        }
        for ($i = 0; $i < 200; $i++) {
            if ($i % 3 == 0) ferrovane_set_runtime_flags(($i / 3) % 2 ? 2 : 6);
            ferrovane_element_publish(serial_tree2($i));
        }
        ferrovane_set_runtime_flags(6);
    )");
    ASSERT_TRUE(settle());
    EXPECT_EQ(FerroUIBridge::shared().currentTree()->root->props.getInt("serial"), 199);
    EXPECT_EQ(torn_, 0);
    EXPECT_EQ(incomplete_, 0);
    EXPECT_TRUE(std::is_sorted(serials_.begin(), serials_.end()));
}

// Frame i rebuilds section i % 20 and reuses the others; frame i + 1 reuses
// what frame i rebuilt. A frame dropped from the mailbox would leave its
// successor resolving those records against an older tree.
class ReuseReader : public Reader {
protected:
    // The last frame up to this one that rebuilt the section, or 0 when only the first full frame
    // did. At frame 25, section 5 was rebuilt in 25, section 6 in 6 and section 0 in 20; at frame
    // 3, section 7 still shows 0.
    static int64_t expectedSerial(int64_t frame, size_t section)
    {
        int64_t best = 0;
        for (int64_t i = 1; i <= frame; i++)
            if (size_t(i % 20) == section) best = i;
        return best;
    }
    void onApply(const FerroUITree &t) override
    {
        int64_t frame = t.root->props.getInt("frame", -1);
        const auto &kids = t.root->children();
        // One text node and twenty sections. A tree of another size is counted as one error and
        // left, since the indexes below would not fit it.
        if (kids.size() != 21) {
            wrong_++;
            return;
        }
        for (size_t k = 0; k < 20; k++) {
            // Child 0 is the frame's text, so section k sits at k + 1. A reuse record has neither
            // properties nor children of its own, so the serial and the five leaves checked here
            // must come from an earlier tree.
            const auto &sec = kids[k + 1];
            if (sec->children().size() != 5) wrong_++;
            if (sec->props.getInt("serial", -1) != expectedSerial(frame, k)) wrong_++;
            for (const auto &leaf : sec->children())
                if (leaf->props.getInt("serial", -1) != expectedSerial(frame, k)) wrong_++;
        }
        frames_.push_back(frame);
    }
    int wrong_ = 0;
    std::vector<int64_t> frames_;
};

// Checks each applied tree against the serials worked out by expectedSerial, while publishes come
// faster than the reader decodes.
TEST_F(ReuseReader, ReuseFramesUnderLoadNeverShowStaleOrMissingNodes)
{
    php(R"(
        function section($k, $i) {
            $leaves = [];
            for ($j = 0; $j < 5; $j++) $leaves[] = node(1000 + $k * 10 + $j, 'text', ['serial' => $i]);
            return node(100 + $k, 'column', ['serial' => $i], $leaves);
        }
        function reuse_frame($i) {
            $s = [];
            for ($k = 0; $k < 20; $k++)
                $s[] = ($i == 0 || $i % 20 == $k) ? section($k, $i) : node(100 + $k, 'column', [], [], ['flags' => 1]);
            return node(1, 'column', ['frame' => $i], array_merge([node(2, 'text', ['text' => "frame $i"])], $s));
        }
    )");
    // Frame 0 builds all sections and is applied before any reuse frame goes out, so each later
    // record has something to refer to.
    php("ferrovane_element_publish(reuse_frame(0));");
    ASSERT_TRUE(settle());
    FerroUITree first = *FerroUIBridge::shared().currentTree();
    auto before = FerroElementBridge::stats();

    // Copied buffers and a slow reader: publishes outrun it.
    FerroElementBridge::setReaderHookForTesting([] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
    // Frames 1 to 40 rebuild each of the twenty sections twice, section 0 in frames 20 and 40.
    php("ferrovane_set_runtime_flags(2); for ($i = 1; $i <= 40; $i++) ferrovane_element_publish(reuse_frame($i));"
        "ferrovane_set_runtime_flags(6);");
    ASSERT_TRUE(settle());
    auto after = FerroElementBridge::stats();
    // Frames may be merged on the way, but no reuse record may fail to resolve because of it.
    EXPECT_EQ(after.reuseMisses, before.reuseMisses);
    EXPECT_EQ(after.dropped, before.dropped);
    EXPECT_EQ(wrong_, 0);
    ASSERT_FALSE(frames_.empty());
    // The test asks only for the last frame; which of the others were applied depends on timing.
    EXPECT_EQ(frames_.back(), 40);
    // Sections nobody rebuilt since frame 0 would still be the first objects;
    // here every section was rebuilt, and the last rebuild is what shows.
    FerroUITree last = *FerroUIBridge::shared().currentTree();
    EXPECT_EQ(last.root->children()[0]->props.getString("text"), "frame 40");
    EXPECT_NE(last.root->children()[1], first.root->children()[1]);
}

// The reader asks PHP for a full frame by raising an epoch that PHP can read. The test follows it
// through a refused frame, a second refusal and the recovery.
TEST_F(Reader, UnresolvableReuseAsksForAFullFrameAndKeepsTheScreen)
{
    FerroUITree shown = publish("node(1, 'column', [], [node(2, 'text', ['text' => 'a'])])");
    int epoch = std::stoi(php("echo ferrovane_force_full_frame_epoch();"));
    int before = applied_;
    std::string log = captureStdout([] {
        php("ferrovane_element_publish(node(1, 'column', [], [node(2, 'text', [], [], ['flags' => 1]),"
            " node(99, 'text', [], [], ['flags' => 1])]));");
        settle();
    });
    EXPECT_NE(log.find("REUSE flag set for id=99 but no prior node in index — skipping"), std::string::npos) << log;
    // The log speaks of skipping one node, but the whole frame is given up: node 2 could be
    // resolved, and still nothing is applied and the old root stays.
    EXPECT_EQ(applied_, before);
    EXPECT_EQ(FerroUIBridge::shared().currentTree()->root, shown.root);
    int epoch2 = std::stoi(php("echo ferrovane_force_full_frame_epoch();"));
    EXPECT_GT(epoch2, epoch);

    // Until a full frame arrives, reuse frames (even resolvable ones) are
    // not decoded against a tree they were not built on.
    php("ferrovane_element_publish(node(1, 'column', ['x' => 1], [node(2, 'text', [], [], ['flags' => 1])]));");
    ASSERT_TRUE(settle());
    EXPECT_EQ(applied_, before);
    // Each refused reuse frame raises the epoch again, so the request is repeated until a full
    // frame comes.
    EXPECT_GT(std::stoi(php("echo ferrovane_force_full_frame_epoch();")), epoch2);

    FerroUITree full = publish("node(1, 'column', ['x' => 2], [node(2, 'text', ['text' => 'b'])])");
    EXPECT_EQ(full.root->children()[0]->props.getString("text"), "b");
    // Sent without publish(), which would compare the applied tree with what PHP built, and there
    // node 2 is a bare reuse record without its text.
    php("ferrovane_element_publish(node(1, 'column', ['x' => 3], [node(2, 'text', [], [], ['flags' => 1])]));");
    ASSERT_TRUE(settle());
    FerroUITree reused = *FerroUIBridge::shared().currentTree();
    EXPECT_EQ(reused.root->props.getInt("x"), 3);
    // The same object as in the full frame, not an equal copy.
    EXPECT_EQ(reused.root->children()[0], full.root->children()[0]);
}

// Writes bad values straight into the shared header, hands the region over by hand and looks for
// the matching log line.
TEST_F(Reader, HostileHeaderValuesAreRejected)
{
    FerroUITree shown = publish("node(1, 'column', [], [node(2, 'text'), node(3, 'text')])");
    auto *r = static_cast<FrvnElementRegion *>(FerroElementBridge::registeredRegion());
    ASSERT_NE(r, nullptr);
    // A copy of the whole header, put back after each case so that no damage carries over to the
    // next.
    const FrvnElementRegion saved = *r;
    // The region has two buffer pairs and active_index names the one in use; changing the other
    // pair's sizes would test nothing.
    uint32_t *flatSize = r->active_index ? &r->flat_size_b : &r->flat_size_a;
    uint32_t *propSize = r->active_index ? &r->prop_size_b : &r->prop_size_a;

    // A node record takes 161 bytes, so three nodes give 483. A count of 4 would need 644 and does
    // not fit that size. The case of 4000 nodes sets both values to agree, 644000 bytes, so only
    // the capacity check can refuse it. The type count of 200 is not refused but cut to 128.
    struct Case {
        const char *what;
        std::function<void()> corrupt;
        const char *line;
    } cases[] = {
        {"magic", [&] { r->magic = 0xDEADBEEF; }, "FerroElementBridge: bad magic 0xdeadbeef"},
        {"count", [&] { r->node_count = 4; }, "FerroElementBridge: malformed update (nodes=4 flat=483"},
        {"flat over capacity",
         [&] {
             *flatSize = 161 * 4000;
             r->node_count = 4000;
         },
         "malformed update (nodes=4000"},
        {"prop over capacity", [&] { *propSize = 600000; }, "malformed update (nodes=3 flat=483 prop=600000)"},
        {"empty", [&] { r->node_count = 0; }, "FerroElementBridge: empty tree (nodes=0 flat=483)"},
        {"types",
         [&] {
             r->type_count = 200;
             r->type_offsets[0] = 65535;
         },
         "types=128"},
    };
    int before = applied_;
    for (const auto &c : cases) {
        c.corrupt();
        std::string log = captureStdout([] {
            // No publish takes place, so the reader sees exactly the header written above.
            // settle() stays inside the capture because the reader's lines come from its own
            // thread, and the header may be restored only once that thread is done with it.
            FerroElementBridge::postTreeUpdateFromRegion();
            settle();
        });
        std::memcpy(static_cast<void *>(r), &saved, sizeof saved);
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << ": " << log;
    }
    // Only the type-table case parks a tree (its bad names read as "column").
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(applied_, before + 1);
    EXPECT_EQ(FerroUIBridge::shared().currentTree()->root->type, "column");
}

// Follows the UI bridge through a chain of root changes. Each step builds on the counters and the
// tree left by the one before, so the order of the steps matters.
TEST_F(Reader, ScreenSwapsOfTheUiBridge)
{
    int resets = 0, replays = 0;
    // The service reads this by reference, so setting it later in the test turns the session on
    // and off.
    bool companion = false;
    ElementServices services;
    services.resetNavigation = [&] { resets++; };
    services.replayPendingDeepLink = [&] { replays++; };
    services.companionSessionActive = [&] { return companion; };
    setElementServices(services);
    FerroUIBridge &ui = FerroUIBridge::shared();
    // The title is there to make trees differ: two publishes with the same type and address but
    // another title are not skipped as identical.
    auto root = [](const char *type, const char *uri, const char *title) {
        return std::string("node(1, '") + type + "', ['current_uri' => '" + uri + "'], [node(2, 'text', ['text' => '" +
               title + "'])])";
    };

    // First tree: active (deep link replayed), no swap.
    FerroUITree tabs = publish(root("ferro_root_tabs", "/t", "T"));
    EXPECT_TRUE(ui.isActive());
    EXPECT_EQ(replays, 1);
    EXPECT_EQ(ui.screenKey.get(), 0);
    EXPECT_EQ(ui.currentRootType(), std::optional<std::string>("ferro_root_tabs"));

    // Two transition requests, one publish of another root kind: a swap.
    ui.setNavigationPending("fade");
    // The later request wins, and the publish that follows uses up the mark for both.
    ui.setNavigationPending("parallax_push");
    EXPECT_EQ(ui.pendingTransition.get(), std::optional<std::string>("parallax_push"));
    auto swapAt = std::chrono::steady_clock::now();
    publish(root("ferro_root_stack", "/a", "A"));
    EXPECT_FALSE(ui.navigationPending.load());
    // The new screen gets key 1, while the outgoing one keeps its old key 0 together with its tree
    // and the transition to play.
    EXPECT_EQ(ui.screenKey.get(), 1);
    // The new root is a stack that follows another kind of root, which resets navigation; the swap
    // to tabs further down leaves the count at 1.
    EXPECT_EQ(resets, 1);
    ASSERT_TRUE(ui.outgoingScreen.get());
    EXPECT_EQ(ui.outgoingScreen.get()->tree.root, tabs.root);
    EXPECT_EQ(ui.outgoingScreen.get()->key, 0);
    EXPECT_EQ(ui.outgoingScreen.get()->transition, std::optional<std::string>("parallax_push"));
    EXPECT_EQ(ui.pendingTransition.get(), std::optional<std::string>("parallax_push"));

    // A second swap half a second later.
    spinUntil([&] { return std::chrono::steady_clock::now() > swapAt + std::chrono::milliseconds(500); });
    ui.setNavigationPending("fade");
    publish(root("ferro_root_tabs", "/t2", "T2"));
    EXPECT_EQ(ui.screenKey.get(), 2);
    EXPECT_EQ(resets, 1);
    // The first clearing step finds the newer key and leaves it; the second clears.
    spinUntil([&] { return std::chrono::steady_clock::now() > swapAt + std::chrono::milliseconds(1200); });
    ASSERT_TRUE(ui.outgoingScreen.get());
    EXPECT_EQ(ui.outgoingScreen.get()->key, 1);
    EXPECT_TRUE(spinUntil([&] { return !ui.outgoingScreen.get(); }, std::chrono::milliseconds(1500)));

    // A non-navigation publish that changes the root kind: no swap, but a
    // stack root after another root resets the coordinator.
    publish(root("ferro_root_stack", "/a", "A"));
    // The key moves only when a navigation was announced; the change of root kind alone resets the
    // coordinator but keeps the screen.
    EXPECT_EQ(ui.screenKey.get(), 2);
    EXPECT_EQ(resets, 2);
    // Navigation within the stack: no swap, no reset, the mark consumed, the
    // transition kept.
    ui.setNavigationPending("slide_from_left");
    publish(root("ferro_root_stack", "/b", "B"));
    EXPECT_EQ(ui.screenKey.get(), 2);
    EXPECT_EQ(resets, 2);
    EXPECT_FALSE(ui.navigationPending.load());
    EXPECT_EQ(ui.pendingTransition.get(), std::optional<std::string>("slide_from_left"));
    EXPECT_FALSE(ui.outgoingScreen.get());

    // The next tree clears the reload indicator.
    ui.isReloading.set(true);
    publish(root("ferro_root_stack", "/b", "B2"));
    EXPECT_FALSE(ui.isReloading.get());

    // While the companion session is active, trees are not applied.
    companion = true;
    auto current = ui.currentTree()->root;
    // Sent without publish(), which would wait for an apply that must not come.
    php("ferrovane_element_publish(" + root("column", "", "C") + ");");
    ASSERT_TRUE(settle());
    EXPECT_EQ(ui.currentTree()->root, current);
    companion = false;

    // stopWatching without keeping the tree empties the screen; the next
    // tree makes the UI active again.
    FerroElementBridge::stopWatching(false);
    // Spins because the emptied screen may show only after the main context has run.
    spinUntil([&] { return !ui.currentTree(); }, std::chrono::milliseconds(5000));
    EXPECT_FALSE(ui.isActive());
    publish(root("column", "", "D"));
    EXPECT_TRUE(ui.isActive());
    // The deep link is replayed when the UI goes from inactive to active, not for each tree: many
    // trees have come since the first replay, and this is only the second.
    EXPECT_EQ(replays, 2);
}

// Unregisters the region from a second thread while the reader is held in the middle of a decode.
TEST_F(Reader, UnregisterWaitsForTheDecodeInProgress)
{
    std::atomic<bool> inDecode{false};
    // Tells the other thread that a decode has begun, then holds it for 150 ms. The flag is atomic
    // because it is set on the reader thread.
    FerroElementBridge::setReaderHookForTesting([&] {
        inDecode = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    std::chrono::steady_clock::duration took{};
    std::thread shut([&] {
        while (!inDecode) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The clock starts only once the decode is known to be running, so the time measured is
        // the wait for it and not the wait for a publish.
        auto start = std::chrono::steady_clock::now();
        // The extension frees the buffers only after this returns.
        FerroElement_UnregisterRegion();
        took = std::chrono::steady_clock::now() - start;
    });
    // Copy mode: the publish returns at once, the decode goes on.
    php("ferrovane_set_runtime_flags(2);"
        "ferrovane_element_publish(node(1, 'column', [], [node(2, 'text', ['text' => 'x'])]));");
    // Joined before took is read, since the other thread writes it without a lock.
    shut.join();
    // Less than the full 150 ms, because part of the decode has passed by the time the polling
    // thread sees the flag.
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_EQ(FerroElementBridge::registeredRegion(), nullptr);
    // The finished decode was still posted.
    EXPECT_TRUE(
        spinUntil([] { return FerroUIBridge::shared().currentTree().has_value(); }, std::chrono::milliseconds(5000)));
    // With the region gone, a late call logs and does nothing more.
    std::string log = captureStdout([] { FerroElementBridge::postTreeUpdateFromRegion(); });
    EXPECT_NE(log.find("FerroElementBridge: postTreeUpdateFromRegion — no region registered"), std::string::npos);
}

// Frames real PHP published, as inputs of the element fuzz target (a full
// frame, then a frame of reuse records against it). With
// FERRO_ELEMENT_SEED_DIR set they are written there (fuzz/element/corpus/fuzz_element).
TEST_F(Reader, RealPublishesMakeFuzzSeeds)
{
    php(kScreen);
    // Copies the active buffers at once, because the extension owns them and a later publish may
    // write over them. The node count follows from the size: 483 bytes make 3 nodes.
    auto grab = [] {
        elementfuzz::FrameBytes f;
        uint32_t flatSize = 0, propSize = 0;
        const uint8_t *flat = frvn_get_active_flat_buffer(&flatSize);
        const uint8_t *prop = frvn_get_active_prop_buffer(&propSize);
        f.flat.assign(flat, flat + flatSize);
        f.prop.assign(prop, prop + propSize);
        f.nodeCount = flatSize / 161;
        return f;
    };
    // The first tree is the full frame and the second is read against it. In screen_reuse the
    // second frame reuses nodes 2, 3 and 4 and adds node 77, so it mixes records that refer back
    // with a new one.
    struct Pair {
        const char *name, *first, *second;
    } pairs[] = {
        {"screen_reorder", "screen([10, 11, 12])", "screen([12, 10, 11], [11 => 'x'])"},
        {"screen_reuse", "screen([10, 11])",
         "node(1, 'column', [], [node(2, 'text', [], [], ['flags' => 1]), node(3, 'column', [], [], ['flags' => 1]),"
         " node(4, 'row', [], [], ['flags' => 1]), node(77, 'image', ['src' => 'a.png', 'fit' => 'cover'])])"},
        {"styles",
         "node(1, 'column', ['horizontal' => true, 'max' => -1, 'step' => 0.25, 'big' => 70000],"
         " [node(2, 'text', ['options' => ['x', 'yz', ''], 'on_tap' => 9, 'none' => null])],"
         " ['layout' => ['flex_basis' => '30%', 'margin' => [1, 2, 3, 4], 'height' => 'fill'],"
         "  'style' => ['bg_color' => 'rebeccapurple', 'border_width' => 2, 'opacity' => 0.5]])",
         "node(1, 'column', [], [node(2, 'text', [], [], ['flags' => 1])])"},
    };
    const char *dir = std::getenv("FERRO_ELEMENT_SEED_DIR");
    for (const auto &p : pairs) {
        // The reset makes the first frame count as new, so nothing from the pair before it plays a
        // part in this one.
        php("ferrovane_element_reset(); ferrovane_element_publish(" + std::string(p.first) + ");");
        elementfuzz::FrameBytes a = grab();
        php("ferrovane_element_publish(" + std::string(p.second) + ");");
        elementfuzz::FrameBytes b = grab();
        ASSERT_TRUE(settle());
        // Read after both publishes, so that a type first used in the second frame, such as image,
        // can be in the table as well.
        auto types = FerroElementBridge::readTypeTable(FerroElementBridge::registeredRegion());
        std::vector<uint8_t> input = elementfuzz::encode(types, a, b);
        // Each input goes through the fuzz target even when no files are asked for, so a change of
        // the format that breaks the encoder shows here.
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        if (dir) {
            // fopen creates the file but not its directory, so the directory has to exist;
            // otherwise the test ends here.
            std::FILE *f = std::fopen((std::string(dir) + "/" + p.name + ".bin").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(input.data(), 1, input.size(), f);
            std::fclose(f);
        }
    }
}
