// The value synchronisation every stateful control shares, without a
// toolkit: the local value a control shows, the value it last sent to PHP
// (or adopted from it), when a user change is reported (at once, after a
// wait, or at a flush), and what a newly published "value" does.
//
// A widget keeps one ControlSync per node (keyed by node id and type),
// feeds it the published "value" of every build and each user change,
// and shows what the core hands to its 'show' hook with its own signal
// handlers blocked: whether a change is reported is decided here, never by
// a toolkit signal.
//
// Two forms: the action form reports only the user's own changes (a tap);
// the observer form reports every change of the local value, adopted ones
// included (a switch, a slider, a text field). Observer controls with sync
// modes ("live", "debounce", "blur", exact spelling; anything else is
// live) wait at least 'minWaitMs' in "debounce".
//
// Stale echoes: PHP answers each event by publishing a tree, so while
// values are in flight it publishes values the control has already moved
// past. The core keeps the values it sent and PHP has not yet answered (a
// short queue of at most 'maxInFlight' entries, each dropped 'echoWindowMs'
// after it was sent, by a timer, whether or not PHP publishes); a
// published value equal to one of them is the answer to that event, not a
// new value, and is not adopted (the entries up to it are answered). Every
// build answers, also one whose value did not change: PHP publishing the
// value last sent answers all that is in flight, so its own change in the
// next build is adopted at once. A value PHP really changes is not among
// them and wins as usual. Without this, typing faster than PHP's round
// trip drops keystrokes and, in the observer form, reports the stale value
// back without end.
//
// Main thread only; the clock's timers call back on it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace ferro {

// Time and deferred work for the cores, injected so that tests drive them.
class SyncClock {
public:
    using TimerId = uint64_t; // 0 is never a timer
    virtual ~SyncClock() = default;
    virtual int64_t nowMs() const = 0;
    // Runs 'fire' once, 'ms' from now (0: the next turn of the loop).
    virtual TimerId schedule(int64_t ms, std::function<void()> fire) = 0;
    // A timer that has fired or was cancelled is ignored.
    virtual void cancel(TimerId id) = 0;
};

// A clock that moves only when told: advance() fires due timers in time
// order (equal times in scheduling order), also timers they schedule.
class ManualSyncClock final : public SyncClock {
public:
    int64_t nowMs() const override { return now_; }
    TimerId schedule(int64_t ms, std::function<void()> fire) override
    {
        const TimerId id = ++next_;
        timers_.emplace(std::make_pair(now_ + (ms < 0 ? 0 : ms), id), std::move(fire));
        return id;
    }
    void cancel(TimerId id) override
    {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->first.second == id) {
                timers_.erase(it);
                return;
            }
        }
    }
    void advance(int64_t ms)
    {
        const int64_t until = now_ + ms;
        while (!timers_.empty() && timers_.begin()->first.first <= until) {
            auto it = timers_.begin();
            now_ = it->first.first;
            std::function<void()> fire = std::move(it->second);
            timers_.erase(it);
            fire();
        }
        now_ = until;
    }
    std::size_t pendingTimers() const { return timers_.size(); }

private:
    int64_t now_ = 0;
    TimerId next_ = 0;
    std::map<std::pair<int64_t, TimerId>, std::function<void()>> timers_;
};

enum class SyncForm { action, observer };
enum class SyncMode { live, debounce, blur };

// Exact, case-sensitive: "debounce" and "blur"; every other text is live.
inline SyncMode parseSyncMode(std::string_view text)
{
    if (text == "debounce") {
        return SyncMode::debounce;
    }
    if (text == "blur") {
        return SyncMode::blur;
    }
    return SyncMode::live;
}

// What a build reads for the rule ("on_change", "sync_mode",
// "debounce_ms").
struct SyncSettings {
    int64_t onChange = 0;
    SyncMode mode = SyncMode::live;
    int64_t debounceMs = 300;
};

template <typename T>
class ControlSync {
public:
    struct Rules {
        SyncForm form = SyncForm::observer;
        // 0: no sync modes, every change commits at once (the toggle).
        int64_t minWaitMs = 0;
        // The comparison of a published value (and of a flush) with the
        // value last sent; null: ==.
        std::function<bool(const T &, const T &)> same;
        // The cut an observer applies to every new local value before
        // reporting it (a text's "max_length"); the cut value is shown and
        // reported. Null: none.
        std::function<T(const T &)> limit;
        // The value as it travels (a slider's 32-bit float): what is stored
        // as sent and reported. Null: the value itself.
        std::function<T(const T &)> wire;
        int64_t echoWindowMs = 1000;
        std::size_t maxInFlight = 32;
    };
    struct Hooks {
        // Writes the event (the callback id is never 0 here).
        std::function<void(uint32_t callbackId, uint32_t nodeId, const T &)> send;
        // The core moved the local value: show it, handlers blocked.
        std::function<void(const T &)> show;
        // A published value was adopted (not at the first appearance).
        std::function<void(const T &)> adopted;
    };

    ControlSync(SyncClock &clock, Rules rules, Hooks hooks, uint32_t nodeId, T initial = T{})
        : clock_(clock), rules_(std::move(rules)), hooks_(std::move(hooks)), nodeId_(nodeId), initial_(initial),
          local_(initial), lastSent_(initial), lastPublished_(initial)
    {
    }
    ControlSync(const ControlSync &) = delete;
    ControlSync &operator=(const ControlSync &) = delete;
    // The widget goes: a value not yet reported is reported now; no timer
    // outlives the core.
    ~ControlSync()
    {
        dispose();
        cancelExpiry();
    }

    // The build's settings; call before published() on every build.
    void configure(const SyncSettings &settings) { settings_ = settings; }
    const SyncSettings &settings() const { return settings_; }

    // The "value" of a build: the first one appears the control, later
    // ones run the PHP-change rule when they differ from the build before.
    void published(const T &value)
    {
        if (disposed_) {
            return;
        }
        if (!initialized_) {
            initialized_ = true;
            lastPublished_ = value;
            const T old = local_;
            local_ = value;
            lastSent_ = value;
            show(value);
            if (rules_.form == SyncForm::observer && !(value == old)) {
                observe(value);
            }
            return;
        }
        if (lastPublished_ == value) {
            // Unchanged, but still an answer: PHP has seen the events up to
            // the one that sent this value.
            if (!composing_) {
                answeredThrough(value, true);
            }
            return;
        }
        lastPublished_ = value;
        if (composing_) {
            deferred_ = true; // adopted when the composition ends
            return;
        }
        phpChanged(value);
    }

    // A change by the user: in the observer form the widget's new value
    // (whatever the widget did), in the action form the value the tap or
    // choice gives (reported even when equal to the current one).
    void userChanged(const T &value)
    {
        if (disposed_) {
            return;
        }
        if (rules_.form == SyncForm::action) {
            local_ = value;
            commit(value, settings_.onChange);
            return;
        }
        if (local_ == value) {
            return;
        }
        local_ = value;
        if (composing_) {
            return; // reported when the composition ends
        }
        observe(value);
    }

    // Editing ended (focus left, drag ended, submit): a waiting value is
    // reported now, when it differs from the last sent one.
    void flush()
    {
        if (disposed_) {
            return;
        }
        cancelPending();
        if (!same(local_, lastSent_)) {
            commit(local_, settings_.onChange);
        }
    }

    // An input method composes (preedit): nothing is adopted or reported
    // until it ends; then the last published value and the local value are
    // dealt with in that order.
    void setComposing(bool composing)
    {
        if (disposed_ || composing == composing_) {
            return;
        }
        composing_ = composing;
        if (composing) {
            composedFrom_ = local_;
            return;
        }
        // The user's committed text first; PHP's value then meets it as
        // any published value meets a sent one.
        if (!(local_ == composedFrom_)) {
            observe(local_);
        }
        if (deferred_) {
            deferred_ = false;
            phpChanged(lastPublished_);
        }
    }

    // The widget now stands for another node id: what waits is reported
    // under the old id, then the control starts fresh.
    void rebind(uint32_t nodeId)
    {
        if (disposed_ || nodeId == nodeId_) {
            return;
        }
        flush();
        nodeId_ = nodeId;
        local_ = lastSent_ = lastPublished_ = initial_;
        initialized_ = false;
        composing_ = deferred_ = false;
        inFlight_.clear();
        cancelExpiry();
    }

    void dispose()
    {
        if (disposed_) {
            return;
        }
        flush();
        disposed_ = true;
    }

    const T &local() const { return local_; }
    const T &lastSent() const { return lastSent_; }
    bool initialized() const { return initialized_; }
    bool pending() const { return pendingTimer_ != 0; }
    std::size_t inFlight() const { return inFlight_.size(); }
    uint32_t nodeId() const { return nodeId_; }
    SyncClock &clock() const { return clock_; }

private:
    bool same(const T &a, const T &b) const { return rules_.same ? rules_.same(a, b) : a == b; }

    void show(const T &value)
    {
        if (hooks_.show) {
            hooks_.show(value);
        }
    }

    void phpChanged(const T &value)
    {
        dropExpired();
        if (same(value, lastSent_)) {
            answeredThrough(value, true);
            return;
        }
        if (answeredThrough(value, false)) {
            return; // the answer to an older event: keep what the user has
        }
        const T old = local_;
        local_ = value;
        lastSent_ = value;
        if (!(value == old)) {
            show(value);
            if (rules_.form == SyncForm::observer) {
                observe(value);
            }
        }
        if (hooks_.adopted) {
            hooks_.adopted(value);
        }
    }

    // Drops the in-flight values up to the one equal to 'value' (the first
    // such, or with 'last' the last); whether there was one.
    bool answeredThrough(const T &value, bool last)
    {
        std::size_t found = inFlight_.size();
        for (std::size_t i = 0; i < inFlight_.size(); ++i) {
            if (same(inFlight_[i].first, value)) {
                found = i;
                if (!last) {
                    break;
                }
            }
        }
        if (found == inFlight_.size()) {
            return false;
        }
        inFlight_.erase(inFlight_.begin(), inFlight_.begin() + std::ptrdiff_t(found + 1));
        return true;
    }

    void observe(const T &value)
    {
        if (rules_.limit) {
            const T cut = rules_.limit(value);
            if (!(cut == value)) {
                local_ = cut;
                show(cut);
                observe(cut); // the cut is itself a change, reported too
            }
            handleLocalChange(cut);
            return;
        }
        handleLocalChange(value);
    }

    void handleLocalChange(const T &value)
    {
        const uint32_t callback = uint32_t(settings_.onChange);
        if (rules_.minWaitMs <= 0) {
            commit(value, callback);
            return;
        }
        switch (settings_.mode) {
        case SyncMode::blur:
            return;
        case SyncMode::debounce: {
            cancelPending();
            const int64_t wait = settings_.debounceMs > rules_.minWaitMs ? settings_.debounceMs : rules_.minWaitMs;
            pendingTimer_ = clock_.schedule(wait, [this, value, callback] {
                pendingTimer_ = 0;
                commit(value, callback);
            });
            return;
        }
        case SyncMode::live:
            commit(value, callback);
            return;
        }
    }

    void commit(const T &value, int64_t callback)
    {
        const T sent = rules_.wire ? rules_.wire(value) : value;
        lastSent_ = sent;
        if (callback != 0 && hooks_.send) {
            dropExpired();
            if (rules_.maxInFlight == 0) {
                inFlight_.clear();
            } else {
                while (inFlight_.size() >= rules_.maxInFlight) {
                    inFlight_.pop_front();
                }
                inFlight_.emplace_back(sent, clock_.nowMs());
                scheduleExpiry();
            }
            hooks_.send(uint32_t(callback), nodeId_, sent);
        }
    }

    // Entries sent more than the window ago: PHP will not answer them now.
    void dropExpired()
    {
        const int64_t now = clock_.nowMs();
        while (!inFlight_.empty() && now - inFlight_.front().second > rules_.echoWindowMs) {
            inFlight_.pop_front();
        }
    }

    // One timer at a time, for the oldest entry.
    void scheduleExpiry()
    {
        if (expiryTimer_ != 0 || inFlight_.empty()) {
            return;
        }
        const int64_t due = inFlight_.front().second + rules_.echoWindowMs + 1 - clock_.nowMs();
        expiryTimer_ = clock_.schedule(due, [this] {
            expiryTimer_ = 0;
            dropExpired();
            scheduleExpiry();
        });
    }

    void cancelExpiry()
    {
        if (expiryTimer_ != 0) {
            clock_.cancel(expiryTimer_);
            expiryTimer_ = 0;
        }
    }

    void cancelPending()
    {
        if (pendingTimer_ != 0) {
            clock_.cancel(pendingTimer_);
            pendingTimer_ = 0;
        }
    }

    SyncClock &clock_;
    Rules rules_;
    Hooks hooks_;
    SyncSettings settings_;
    uint32_t nodeId_;
    T initial_;
    T local_;
    T lastSent_;
    T lastPublished_;
    T composedFrom_{};
    bool initialized_ = false;
    bool composing_ = false;
    bool deferred_ = false;
    bool disposed_ = false;
    SyncClock::TimerId pendingTimer_ = 0;
    SyncClock::TimerId expiryTimer_ = 0;
    std::deque<std::pair<T, int64_t>> inFlight_;
};

} // namespace ferro
