#include "serial_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace ferro {

struct SerialQueue::State {
    std::string label;
    QueuePriority priority;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> items;
    bool stopping = false;
    std::thread::id threadId;
};

static void runQueue(std::shared_ptr<SerialQueue::State> state)
{
    // Thread names hold 15 characters; keep the label's end, the part that
    // tells queues apart.
    const std::string &label = state->label;
    std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
    pthread_setname_np(pthread_self(), name.c_str());
    if (state->priority == QueuePriority::Utility) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    }
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->ready.wait(lock, [&] { return state->stopping || !state->items.empty(); });
            if (state->items.empty()) {
                return; // stopping, and everything queued has run
            }
            work = std::move(state->items.front());
            state->items.pop_front();
        }
        work();
    }
}

SerialQueue::SerialQueue(std::string label, QueuePriority priority) : state_(std::make_shared<State>())
{
    state_->label = std::move(label);
    state_->priority = priority;
    std::unique_lock<std::mutex> lock(state_->mutex);
    std::thread thread(runQueue, state_);
    state_->threadId = thread.get_id();
    thread.detach();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->ready.notify_all();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->items.push_back(std::move(work));
    }
    state_->ready.notify_one();
}

void SerialQueue::sync(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            work();
        } catch (...) {
            done.set_exception(std::current_exception());
            return;
        }
        done.set_value();
    });
    finished.get();
}

bool SerialQueue::isCurrent() const { return state_->threadId == std::this_thread::get_id(); }

const std::string &SerialQueue::label() const { return state_->label; }

} // namespace ferro
