/*
 * Holds work items in a map ordered by due time; run() sleeps until the first is due and takes
 * items from the front. mutex_ guards the map and stopping_, and changed_ wakes the thread to look
 * at them again. Items run with the mutex released, so one may itself schedule or cancel, but a
 * slow one delays those behind it.
 */
#include "timer_queue.h"

#include <pthread.h>

namespace ferro {

// thread_ is the last member, so the others exist before run() starts.
TimerQueue::TimerQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

TimerQueue::~TimerQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        items_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

TimerQueue::Token TimerQueue::schedule(Clock::duration delay, std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Token token = next_++;
    items_.emplace(Clock::now() + delay, std::make_pair(token, std::move(work)));
    // The new item may be due before the one the thread sleeps for.
    changed_.notify_all();
    return token;
}

bool TimerQueue::cancel(Token token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->second.first == token) {
            items_.erase(it);
            return true;
        }
    }
    return false;
}

void TimerQueue::run()
{
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (items_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto first = items_.begin();
        if (Clock::now() < first->first) {
            changed_.wait_until(lock, first->first);
            continue;
        }
        std::function<void()> work = std::move(first->second.second);
        // Out of the map before it runs: from here on cancel() answers false.
        items_.erase(first);
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace ferro
