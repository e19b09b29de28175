// Work items that run once at a time from now, on one thread of their own,
// and can be cancelled until they start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace ferro {

class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Token = std::uint64_t;

    explicit TimerQueue(std::string label);
    ~TimerQueue(); // cancels what has not started

    Token schedule(Clock::duration delay, std::function<void()> work);
    // True when the item had not started and now never will.
    bool cancel(Token token);

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, std::pair<Token, std::function<void()>>> items_;
    Token next_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ferro
