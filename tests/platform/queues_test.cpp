#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "serial_queue.h"
#include "timer_queue.h"

namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsItemsOneAtATimeInOrder)
{
    ferro::SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(SerialQueue, AnotherThreadServesItInOrderUntilItLeaves)
{
    // Items queued before, during and after a thread serves the queue run
    // one at a time in order; while it serves, they run on it (and the queue
    // is current there); after it leaves, on the queue's own thread again.
    ferro::SerialQueue queue("test.served");
    std::vector<int> order;
    std::vector<std::thread::id> where;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false}, currentWhileServed{true};
    std::atomic<bool> leave{false}, asked{false};
    std::promise<void> blocker;
    std::shared_future<void> opened = blocker.get_future().share();
    auto item = [&](int i) {
        return [&, i] {
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            order.push_back(i);
            where.push_back(std::this_thread::get_id());
            inside.fetch_sub(1);
        };
    };
    // The queue's own thread is inside an item when the server arrives.
    queue.async([opened] { opened.wait(); });
    queue.async(item(0));
    std::thread::id serverId;
    std::thread server([&] {
        serverId = std::this_thread::get_id();
        queue.serveHere([&] {
            asked = true;
            return leave.load();
        });
    });
    for (int i = 1; i < 100; ++i) {
        queue.async(item(i));
    }
    while (!asked) {
        std::this_thread::sleep_for(1ms); // the server waits for the running item
    }
    blocker.set_value();
    queue.sync([&] { currentWhileServed = queue.isCurrent(); });
    leave = true;
    queue.wakeServer();
    server.join();
    for (int i = 100; i < 200; ++i) {
        queue.async(item(i));
    }
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(currentWhileServed);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(std::count(where.begin(), where.begin() + 100, serverId), 100) << "the server ran the items";
    EXPECT_EQ(std::count(where.begin() + 100, where.end(), serverId), 0) << "a thread that left ran items";
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsAtOnce)
{
    ferro::SerialQueue queue("test.reentrant");
    bool ran = false;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        queue.sync([&] { ran = true; });
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructionFinishesQueuedWorkEvenFromItsOwnThread)
{
    std::atomic<int> done{0};
    {
        ferro::SerialQueue queue("test.drain");
        for (int i = 0; i < 10; ++i) {
            queue.async([&] {
                std::this_thread::sleep_for(1ms);
                done++;
            });
        }
    }
    for (int i = 0; i < 200 && done < 10; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(done, 10);

    // The last owner may drop the queue inside one of its own items; what
    // was queued behind that item still runs. Both items are queued while
    // the queue is held back, so this thread never touches a queue that its
    // own thread may be destroying.
    auto holder = std::make_shared<std::unique_ptr<ferro::SerialQueue>>(
        std::make_unique<ferro::SerialQueue>("test.self"));
    std::atomic<bool> after{false};
    std::promise<void> gate;
    ferro::SerialQueue &self = **holder;
    self.async([opened = gate.get_future().share()] { opened.wait(); });
    self.async([holder] { holder->reset(); });
    self.async([&] { after = true; });
    gate.set_value();
    for (int i = 0; i < 200 && !after; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(after);
}

TEST(SerialQueue, SyncPassesExceptionsBack)
{
    ferro::SerialQueue queue("test.throw");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("x"); }), std::runtime_error);
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// A sync caller spins for short items, sleeps through most of longer ones
// and spins near their end, and sleeps through long ones: items whose
// lengths change from call to call move it between those ways, and every
// answer reaches its own caller, in every way, from several callers at once.
TEST(SerialQueue, SyncAnswersEveryCallerWhateverItsItemsTake)
{
    ferro::SerialQueue queue("test.sync-plans");
    const std::vector<std::chrono::microseconds> lengths = {0us, 50us, 400us, 3000us, 0us, 25000us, 200us, 0us};
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < 24; ++i) {
                int seen = -1;
                queue.sync([&] {
                    std::this_thread::sleep_for(lengths[(i + c) % lengths.size()]);
                    seen = c * 100 + i;
                });
                wrong += seen != c * 100 + i;
            }
        });
    }
    for (std::thread &t : callers) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TimerQueue, FiresInDeadlineOrderAndCancelledItemsNever)
{
    ferro::TimerQueue timers("test.timers");
    std::mutex m;
    std::vector<int> fired;
    auto record = [&](int n) {
        return [&, n] {
            std::lock_guard<std::mutex> lock(m);
            fired.push_back(n);
        };
    };
    timers.schedule(60ms, record(3));
    auto cancelled = timers.schedule(30ms, record(99));
    timers.schedule(10ms, record(1));
    timers.schedule(40ms, record(2));
    EXPECT_TRUE(timers.cancel(cancelled));
    EXPECT_FALSE(timers.cancel(cancelled));
    std::this_thread::sleep_for(200ms);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
}

} // namespace
