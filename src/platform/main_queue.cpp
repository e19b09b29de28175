/*
 * Moves work from any thread into one locked queue that a single GLib source empties on the main
 * context. async() appends and attaches that source when none is pending; drain() runs the items
 * and lets the source go once the queue is empty. sync() builds on async(), while asyncAfter() has
 * a timeout source of its own and so no place in the queue's order.
 */
#include "main_queue.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "console_log.h"

namespace ferro {

namespace {

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    bool sourcePending = false;
};

Queue &queue()
{
    static Queue *q = new Queue; // lives as long as the process: sources may fire at exit
    return *q;
}

// An exception must not unwind through GLib's C frames, and one escaping inside sync() would leave
// its caller waiting.
void runGuarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        consoleLog(std::string("MainQueue: work item threw: ") + e.what());
    } catch (...) {
        consoleLog("MainQueue: work item threw");
    }
}

// Runs the items that were queued when this dispatch began; items queued
// meanwhile wait for the next dispatch, so other sources of the same
// priority get their turn and a self-posting item cannot starve the loop.
gboolean drain(gpointer)
{
    Queue &q = queue();
    std::size_t count;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        count = q.items.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            work = std::move(q.items.front());
            q.items.pop_front();
        }
        runGuarded(work);
    }
    // Test and reset share one lock: were an item pushed between them, async() would see a pending
    // source and attach none, and the item would be stuck.
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.items.empty()) {
        q.sourcePending = false;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void attachIdle()
{
    GSource *source = g_idle_source_new();
    // A new idle source has the lower idle priority, where busier sources could hold the queue up.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, drain, nullptr, nullptr);
    g_source_set_name(source, "ferro.main-queue");
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

} // namespace

void MainQueue::async(std::function<void()> work)
{
    Queue &q = queue();
    bool attach;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.items.push_back(std::move(work));
        attach = !q.sourcePending;
        q.sourcePending = true;
    }
    if (attach) {
        attachIdle(); // g_source_attach wakes the context up
    }
}

void MainQueue::sync(const std::function<void()> &work)
{
    if (isMainThread()) {
        runGuarded(work);
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        runGuarded(work);
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        // Notified under the lock, so that the waiter cannot return and destroy 'done' while
        // notify_one() still uses it.
        done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
}

void MainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    // The source owns this copy: its destroy callback deletes it after the run, or when the source
    // goes without running.
    auto *item = new std::function<void()>(std::move(work));
    GSource *source = g_timeout_source_new(static_cast<guint>(delay.count() < 0 ? 0 : delay.count()));
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            runGuarded(*static_cast<std::function<void()> *>(data));
            return G_SOURCE_REMOVE;
        },
        item, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
    g_source_set_name(source, "ferro.main-queue.after");
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

// False on every thread while none runs the context, so a sync() made then waits until one does.
bool MainQueue::isMainThread() { return g_main_context_is_owner(g_main_context_default()); }

} // namespace ferro
