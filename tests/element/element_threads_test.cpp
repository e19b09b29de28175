// The reader's threading without the engine: several publishing threads take
// turns writing frames into two buffer pairs the way the extension does
// (always the pair that is not active; lent to the reader or copied) while
// the main context applies. Meant to run under ThreadSanitizer as well: a
// buffer written while the reader still reads it is a data race there, and
// a torn tree here.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "element_bridge.h"
#include "frame_builder.h"
#include "main_loop.h"
#include "ui_bridge.h"

using namespace ferro;
using ferro::test::spinFor;
using ferro::test::spinUntil;
using frame::Blob;
using frame::Rec;

namespace {

const std::vector<std::string> kTypes{"column", "text"};

// Writes a frame of 1 + 'leaves' nodes, every node carrying 'serial' as its
// only prop, into the given buffers; returns the flat size.
uint32_t writeFrame(std::vector<uint8_t> &flat, std::vector<uint8_t> &prop, uint32_t serial, uint16_t leaves,
                    uint32_t &propSize)
{
    flat.clear();
    prop.clear();
    Blob blob;
    blob.u8(1).u8(255).str("serial").u8(FRVN_VAL_U32).u32(serial);
    prop = blob.b;
    frame::add(flat, Rec{.id = 1, .type = 0, .children = leaves, .propsOffset = 0, .propsLen = uint16_t(prop.size())});
    for (uint16_t k = 0; k < leaves; k++)
        frame::add(flat, Rec{.id = 10u + k, .type = 1, .propsOffset = 0, .propsLen = uint16_t(prop.size())});
    propSize = uint32_t(prop.size());
    return uint32_t(flat.size());
}

struct Checker {
    std::atomic<int> torn{0}, applied{0};
    std::atomic<int64_t> lastSerial{-1};
    void check(const FerroUITree &t, size_t leaves)
    {
        int64_t serial = t.root->props.getInt("serial", -1);
        if (t.root->children().size() != leaves) torn++;
        for (const auto &c : t.root->children())
            if (c->props.getInt("serial", -2) != serial) torn++;
        if (serial < lastSerial) torn++; // applied out of order
        lastSerial = serial;
        applied++;
    }
};

class ReaderThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_main_context_acquire(g_main_context_default());
        FerroElementBridge::startWatching();
        FerroUIBridge::shared().setCurrentTree(std::nullopt);
    }
    void TearDown() override
    {
        FerroElementBridge::setReaderHookForTesting({});
        FerroElementBridge::stopWatching(true);
        spinFor(std::chrono::milliseconds(20));
        g_main_context_release(g_main_context_default());
    }
};

} // namespace

TEST_F(ReaderThreads, SeveralPublishersWhileTheMainContextApplies)
{
    constexpr uint16_t kLeaves = 40;
    constexpr int kThreads = 3, kFrames = 150;
    // Two pairs, as in the region; 'active' is the pair of the last frame.
    std::vector<uint8_t> flat[2], prop[2];
    int active = 0;
    bool lastWrapped = false;
    std::mutex publishLock; // the extension takes one publish at a time
    std::atomic<uint32_t> serial{0};

    Checker checker;
    auto token = FerroUIBridge::shared().observeCurrentTree(
        [&](const std::optional<FerroUITree> &t, const Animation &) {
            if (t) checker.check(*t, kLeaves);
        });
    std::atomic<int> decodes{0};
    FerroElementBridge::setReaderHookForTesting([&] {
        if (decodes++ % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    });

    std::vector<std::thread> publishers;
    for (int t = 0; t < kThreads; t++) {
        publishers.emplace_back([&, t] {
            for (int i = 0; i < kFrames; i++) {
                std::lock_guard<std::mutex> lock(publishLock);
                // Lend most frames, copy some, switching as the flags would.
                bool wrap = (i / 5 + t) % 3 != 0;
                int pair = wrap ? 1 - active : (active == 0 && lastWrapped ? 1 : 0);
                uint32_t propSize = 0;
                uint32_t s = ++serial;
                uint32_t flatSize = writeFrame(flat[pair], prop[pair], s, kLeaves, propSize);
                active = pair;
                lastWrapped = wrap;
                FerroElementBridge::FrameBuffers fb;
                fb.flat = flat[pair].data();
                fb.flatSize = flatSize;
                fb.prop = prop[pair].data();
                fb.propSize = propSize;
                fb.typeTable = kTypes;
                fb.nodeCount = kLeaves + 1u;
                fb.wrap = wrap;
                FerroElementBridge::postTreeUpdate(std::move(fb));
            }
        });
    }
    std::atomic<bool> done{false};
    std::thread joiner([&] {
        for (auto &p : publishers) p.join();
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    joiner.join();
    const uint32_t last = serial.load();
    ASSERT_TRUE(spinUntil([&] { return checker.lastSerial.load() == int64_t(last); }, std::chrono::seconds(10)));
    FerroUIBridge::shared().unobserveCurrentTree(token);
    EXPECT_EQ(checker.torn.load(), 0);
    EXPECT_GT(checker.applied.load(), 0);
}

TEST_F(ReaderThreads, OnlyTheNewestPendingUpdateIsDecoded)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false, entered = false;
    FerroElementBridge::setReaderHookForTesting([&] {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    std::vector<int64_t> applied;
    auto token = FerroUIBridge::shared().observeCurrentTree(
        [&](const std::optional<FerroUITree> &t, const Animation &) {
            if (t) applied.push_back(t->root->props.getInt("serial"));
        });
    auto before = FerroElementBridge::stats();
    std::vector<uint8_t> flat, prop;
    auto publish = [&](uint32_t s) {
        uint32_t propSize = 0;
        uint32_t flatSize = writeFrame(flat, prop, s, 2, propSize);
        FerroElementBridge::FrameBuffers fb{flat.data(), flatSize, prop.data(), propSize, kTypes, 3, false};
        FerroElementBridge::postTreeUpdate(std::move(fb)); // copied: the buffers may be reused at once
    };
    publish(1);
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; }); // the reader holds frame 1
    }
    publish(2); // parked
    publish(3); // replaces 2
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(spinUntil([&] { return applied.size() == 2; }, std::chrono::seconds(10)));
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(applied, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(FerroElementBridge::stats().replaced - before.replaced, 1u);
    FerroUIBridge::shared().unobserveCurrentTree(token);
}
