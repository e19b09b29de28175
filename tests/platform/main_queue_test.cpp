// The main queue over the real GLib default main context: deferral, order,
// sync from other threads.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "main_loop.h"
#include "main_queue.h"

using namespace ferro;
using namespace std::chrono_literals;

namespace {

// Runs the default context on the calling thread (the "main thread" of the
// test) until 'done' or the deadline.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 5000ms)
{
    GMainContext *context = g_main_context_default();
    // A thread must own the context to run it. Ownership is counted, so code further in can
    // acquire it again, and this acquire needs its own release.
    g_main_context_acquire(context);
    bool held = ferro::test::spinUntil(done, limit);
    g_main_context_release(context);
    return held;
}

} // namespace

TEST(MainQueue, AsyncIsDeferredAndFifoAlsoFromTheMainThreadAndOtherThreads)
{
    std::mutex mutex;
    std::vector<int> order;
    auto record = [&](int v) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(v);
    };
    GMainContext *context = g_main_context_default();
    // Held while the items are queued, so no other thread can run the context before the check
    // that nothing ran inline.
    g_main_context_acquire(context);
    ASSERT_TRUE(MainQueue::isMainThread());
    MainQueue::async([&] {
        record(1);
        // Posted from inside a main-queue item: runs after the items queued before it.
        MainQueue::async([&] { record(4); });
    });
    MainQueue::async([&] { record(2); });
    EXPECT_TRUE(order.empty()) << "async ran inline on the main thread";
    // Joined at once, so 3 is queued before the context runs. Item 1 posts 4 only when it runs,
    // which puts 4 behind 2 and 3.
    std::thread([&] { MainQueue::async([&] { record(3); }); }).join();
    g_main_context_release(context);

    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size() == 4;
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainQueue, ManyThreadsKeepTheirOwnOrder)
{
    constexpr int kThreads = 4, kItems = 200;
    std::mutex mutex;
    // Sized before the threads start, so that items only ever append to an inner list and the
    // outer one never moves.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i) {
                // t and i are copied because the item runs later, when the loop has moved on and
                // its thread may have ended.
                MainQueue::async([&, t, i] {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen[t].push_back(i);
                });
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto &s : seen) {
            if (s.size() != kItems) {
                return false;
            }
        }
        return true;
    }));
    for (auto &s : seen) {
        for (int i = 0; i < kItems; ++i) {
            // Checks order within one thread, 0 to 199; how the four threads interleave is left
            // open.
            ASSERT_EQ(s[i], i);
        }
    }
}

TEST(MainQueue, SyncFromAnotherThreadWaitsForTheMainLoopAndRunsThere)
{
    // A null context means the default one, the same context the queue's items run on.
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    std::thread::id mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        MainQueue::sync([&] { ranOn = std::this_thread::get_id(); });
        // After sync returns, the item has run.
        returned = ranOn == mainId;
        // Queued only after returned is set, so this quit cannot stop the loop before the result
        // is in.
        MainQueue::async([&] { g_main_loop_quit(loop); });
    });
    MainQueue::asyncAfter(5000ms, [&] { g_main_loop_quit(loop); }); // a safety net only
    g_main_loop_run(loop);
    // Must follow the loop: joining first would wait for a thread that is itself waiting in sync
    // for this loop to run.
    caller.join();
    g_main_loop_unref(loop);
    EXPECT_EQ(ranOn, mainId);
    EXPECT_TRUE(returned);
}

TEST(MainQueue, SyncOnTheMainThreadRunsAtOnce)
{
    GMainContext *context = g_main_context_default();
    g_main_context_acquire(context);
    bool ran = false;
    // Nothing runs the context here, so a sync that queued its item and waited would never return.
    MainQueue::sync([&] { ran = true; });
    g_main_context_release(context);
    EXPECT_TRUE(ran);
}

TEST(MainQueue, AsyncAfterWaitsAtLeastItsDelay)
{
    // Taken before the call, so the measured span covers the whole delay. The steady clock ignores
    // changes to the system time.
    auto start = std::chrono::steady_clock::now();
    std::atomic<bool> ran{false};
    std::chrono::steady_clock::time_point at;
    MainQueue::asyncAfter(50ms, [&] {
        at = std::chrono::steady_clock::now();
        ran = true;
    });
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    // Only a lower bound is checked, as a busy machine may run the item later.
    EXPECT_GE(at - start, 50ms);
}
