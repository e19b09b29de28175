#include "deferred_clock.h"

#include <unordered_map>

#include "main_queue.h"

namespace ferro {

namespace {

// Cancelling marks the token; the main queue's timeout still fires and
// then does nothing (the queue has no removal of its own).
class MainQueueClock final : public DeferredClock {
public:
    Token after(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        Token token = next_++;
        live_.insert(token);
        MainQueue::asyncAfter(delay, [this, token, work = std::move(work)] {
            if (live_.erase(token) == 0) {
                return;
            }
            work();
        });
        return token;
    }

    void cancel(Token token) override { live_.erase(token); }

private:
    Token next_ = 1;
    std::unordered_set<Token> live_;
};

} // namespace

std::shared_ptr<DeferredClock> DeferredClock::mainQueue()
{
    // Never destroyed: pending timeouts hold a pointer to it.
    static auto *clock = new std::shared_ptr<DeferredClock>(std::make_shared<MainQueueClock>());
    return *clock;
}

DeferredClock::Token ManualClock::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    Token token = next_++;
    items_.emplace(Key{now_ + std::max(delay, std::chrono::milliseconds(0)), token}, std::move(work));
    return token;
}

void ManualClock::cancel(Token token)
{
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->first.token == token) {
            items_.erase(it);
            return;
        }
    }
}

void ManualClock::advance(std::chrono::milliseconds step)
{
    const auto until = now_ + step;
    while (!items_.empty() && items_.begin()->first.due <= until) {
        auto first = items_.begin();
        now_ = first->first.due;
        auto work = std::move(first->second);
        items_.erase(first);
        work();
    }
    now_ = until;
}

} // namespace ferro
