#include "serial_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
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
    std::condition_variable ready;  // the queue's own thread waits here
    std::condition_variable served; // a thread serving (or about to) waits here
    std::deque<std::function<void()>> items;
    bool stopping = false;
    bool busy = false;      // the queue's own thread runs an item
    bool hosted = false;    // another thread serves the queue
    int waitingServers = 0; // threads waiting to serve it: the own thread lets them in
    std::thread::id threadId;
    std::atomic<std::thread::id> hostId{};

    void notifyServer()
    {
        if (hosted) {
            served.notify_all();
        } else {
            ready.notify_one();
        }
    }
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
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        state->ready.wait(lock, [&] {
            return !state->hosted && state->waitingServers == 0 && (state->stopping || !state->items.empty());
        });
        if (state->items.empty()) {
            return; // stopping, and everything queued has run
        }
        std::function<void()> work = std::move(state->items.front());
        state->items.pop_front();
        state->busy = true;
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
        state->busy = false;
        // A thread waiting to serve the queue may take over now.
        state->served.notify_all();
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
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->items.push_back(std::move(work));
    state_->notifyServer();
}

void SerialQueue::serveHere(const std::function<bool()> &leave)
{
    std::shared_ptr<State> state = state_; // the queue may be destroyed meanwhile
    std::unique_lock<std::mutex> lock(state->mutex);
    // Serial order: wait until no item of another thread runs; the queue's
    // own thread takes no new item meanwhile.
    ++state->waitingServers;
    state->served.wait(lock, [&] { return leave() || (!state->hosted && !state->busy); });
    --state->waitingServers;
    if (leave()) {
        state->ready.notify_one();
        return;
    }
    state->hosted = true;
    state->hostId.store(std::this_thread::get_id());
    for (;;) {
        state->served.wait(lock, [&] { return leave() || !state->items.empty(); });
        if (leave()) {
            break;
        }
        std::function<void()> work = std::move(state->items.front());
        state->items.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
    state->hosted = false;
    state->hostId.store(std::thread::id());
    // Whatever is queued goes to the queue's own thread, or to the next
    // thread that serves it.
    state->ready.notify_one();
    state->served.notify_all();
}

void SerialQueue::wakeServer()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->served.notify_all();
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

bool SerialQueue::isCurrent() const
{
    const std::thread::id self = std::this_thread::get_id();
    return state_->threadId == self || state_->hostId.load() == self;
}

const std::string &SerialQueue::label() const { return state_->label; }

} // namespace ferro
