// When the navigation cores' deferred work runs: the cache eviction after a
// path change, the search field's debounce. In the app that is the main
// queue (a timeout source on the main context, never a synchronous call);
// the tests drive a manual clock instead, so every rule about "0.6 s later"
// or "300 ms after the last key" is checked without waiting. Main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

namespace ferro {

class DeferredClock {
public:
    using Token = std::uint64_t;
    virtual ~DeferredClock() = default;
    // Runs 'work' once, 'delay' from now. Items due at the same time run in
    // the order they were scheduled.
    virtual Token after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // An item that has not run yet never will; anything else is left alone.
    virtual void cancel(Token token) = 0;

    // The main queue's clock, shared by the app's coordinators and fields.
    static std::shared_ptr<DeferredClock> mainQueue();
};

// A clock that moves only when told to.
class ManualClock final : public DeferredClock {
public:
    Token after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void cancel(Token token) override;

    // Moves time forward by 'step', running every item that falls due, in
    // due order (items scheduled by a running item run too when due).
    void advance(std::chrono::milliseconds step);
    std::chrono::milliseconds now() const { return now_; }
    // Items scheduled and neither run nor cancelled.
    std::size_t pending() const { return items_.size(); }

private:
    struct Key {
        std::chrono::milliseconds due;
        Token token;
        bool operator<(const Key &o) const { return due != o.due ? due < o.due : token < o.token; }
    };
    std::chrono::milliseconds now_{0};
    Token next_ = 1;
    std::map<Key, std::function<void()>> items_;
};

} // namespace ferro
