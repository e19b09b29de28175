/*
 * Runs one-shot callbacks from GLib timeout sources. Each pending callback sits in a map under an
 * id counted up from 1, while its source carries only that id and the clock's address. Firing and
 * cancelling both take the map entry out first, so a callback runs at most once. The delay
 * scheduler on top tracks its own pending ids and cancels just those when it is destroyed.
 */
#include "main_loop_clock.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace ferro {

namespace {

class MainLoopClock final : public SyncClock {
public:
    int64_t nowMs() const override { return g_get_monotonic_time() / 1000; }

    TimerId schedule(int64_t ms, std::function<void()> fire) override
    {
        const TimerId id = ++next_;
        // Belongs to the source: its destroy notify deletes the ticket whether the timer fired or
        // was cancelled.
        auto *ticket = new Ticket{this, id};
        // A wait past guint's range is clamped, never wrapped to a short one.
        const guint source = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(std::clamp<int64_t>(ms, 0, G_MAXUINT)),
            [](gpointer data) {
                auto *t = static_cast<Ticket *>(data);
                auto it = t->clock->timers_.find(t->id);
                if (it != t->clock->timers_.end()) {
                    // Moved out and erased before the call, so the callback can schedule timers or
                    // cancel its own id without touching an entry in use.
                    std::function<void()> run = std::move(it->second.fire);
                    t->clock->timers_.erase(it);
                    run();
                }
                return G_SOURCE_REMOVE;
            },
            ticket, [](gpointer data) { delete static_cast<Ticket *>(data); });
        timers_.emplace(id, Timer{source, std::move(fire)});
        return id;
    }

    void cancel(TimerId id) override
    {
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            return;
        }
        // Copied first, because erasing invalidates the iterator.
        const guint source = it->second.source;
        timers_.erase(it);
        g_source_remove(source);
    }

private:
    struct Ticket {
        MainLoopClock *clock;
        TimerId id;
    };
    struct Timer {
        guint source;
        std::function<void()> fire;
    };
    TimerId next_ = 0;
    std::unordered_map<TimerId, Timer> timers_;
};

class ClockDelays final : public DelayScheduler {
public:
    explicit ClockDelays(SyncClock &clock) : clock_(clock) {}
    ~ClockDelays() override
    {
        for (SyncClock::TimerId id : live_) {
            clock_.cancel(id);
        }
    }

    Token schedule(double seconds, std::function<void()> work) override
    {
        const auto ms = static_cast<int64_t>(std::llround(std::max(0.0, seconds) * 1000));
        // The id is known only once the clock's schedule returns, so the closure reads it through
        // a shared box filled afterwards.
        auto id = std::make_shared<SyncClock::TimerId>(0);
        *id = clock_.schedule(ms, [this, id, work = std::move(work)] {
            // Comes before the work, which may destroy this scheduler; nothing here touches
            // members after it.
            live_.erase(*id);
            work();
        });
        live_.insert(*id);
        return *id;
    }

    void cancel(Token token) override
    {
        if (live_.erase(token) != 0) {
            clock_.cancel(token);
        }
    }

private:
    SyncClock &clock_;
    std::set<SyncClock::TimerId> live_;
};

} // namespace

std::shared_ptr<DelayScheduler> delaysOn(SyncClock &clock) { return std::make_shared<ClockDelays>(clock); }

SyncClock &mainLoopClock()
{
    static MainLoopClock clock;
    return clock;
}

} // namespace ferro
