#include "serial_queue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "spin_wait.h"

namespace ferro {

namespace {

// A thread serving the queue for another (the PHP thread) keeps looking for
// the next item this long after each one before it sleeps: a caller that
// sends its requests one after another finds it awake. Measured wake-ups of
// a sleeping thread here: 30-300 us; an item's own hand-over: under 1 us.
constexpr std::chrono::microseconds kServerSpin{200};
// A sync caller waits for its answer as spinPlanFor plans it, from how
// long the queue's items have recently taken.

// A spin only pays while the thread it waits for runs on another CPU. The
// scheduler often wakes a sleeping caller onto the CPU of the thread that
// woke it, and from then on both stay there: a waiter that spins on that
// CPU takes it from the very work it waits for (seen as the PHP thread
// preempted by its own caller, its request's time up by half). Each side
// notes the CPU it runs on; a waiter on the other's CPU blocks instead.
int cpuNow() { return sched_getcpu(); }

bool onCpuOf(const std::atomic<int> &other)
{
    const int cpu = cpuNow();
    return cpu >= 0 && cpu == other.load(std::memory_order_relaxed);
}

} // namespace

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
    // Read without the lock by a spinning server: items queued, and wakes
    // asked by wakeServer (each changes what 'leave' may answer).
    std::atomic<uint32_t> queued{0};
    std::atomic<uint32_t> wakes{0};
    // Running estimate of a sync item's own time (ns), for its caller's spin.
    std::atomic<int64_t> typicalNs{0};
    // The CPU of the thread running the latest item, and of the latest sync
    // caller: a spin on the other side's CPU is given up (see onCpuOf).
    std::atomic<int> workerCpu{-1};
    std::atomic<int> callerCpu{-1};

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
        state->queued.fetch_sub(1, std::memory_order_relaxed);
        state->busy = true;
        lock.unlock();
        state->workerCpu.store(cpuNow(), std::memory_order_relaxed);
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
    state_->queued.fetch_add(1, std::memory_order_release);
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
        if (!leave() && state->items.empty()) {
            // Bounded: an idle server spins once, then sleeps.
            const uint32_t seenWakes = state->wakes.load(std::memory_order_acquire);
            lock.unlock();
            if (!onCpuOf(state->callerCpu)) {
                spinUntil(kServerSpin, [&] {
                    return state->queued.load(std::memory_order_acquire) != 0 ||
                           state->wakes.load(std::memory_order_acquire) != seenWakes || onCpuOf(state->callerCpu);
                });
            }
            lock.lock();
        }
        state->served.wait(lock, [&] { return leave() || !state->items.empty(); });
        if (leave()) {
            break;
        }
        std::function<void()> work = std::move(state->items.front());
        state->items.pop_front();
        state->queued.fetch_sub(1, std::memory_order_relaxed);
        lock.unlock();
        state->workerCpu.store(cpuNow(), std::memory_order_relaxed);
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
    state_->wakes.fetch_add(1, std::memory_order_release);
    state_->served.notify_all();
}

namespace {

// One sync item's answer. The caller spins on 'done' for a while and then
// sleeps on 'woken'; the queue side sets 'done' under 'mutex', so the
// caller (which takes 'mutex' before it returns) never frees it under the
// queue side's hands.
struct SyncAnswer {
    std::mutex mutex;
    std::condition_variable woken;
    std::atomic<bool> done{false};
    bool sleeping = false;
    std::exception_ptr error;

    void finish(std::exception_ptr e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        error = std::move(e);
        done.store(true, std::memory_order_release);
        if (sleeping) {
            woken.notify_one();
        }
    }

    void wait(const SpinPlan &plan, const std::atomic<int> &workerCpu)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Beside the worker, a timed wake-up would only preempt it: sleep
        // until the answer.
        if (plan.sleepFirst.count() > 0 && !onCpuOf(workerCpu)) {
            sleeping = true;
            woken.wait_for(lock, plan.sleepFirst, [&] { return done.load(std::memory_order_relaxed); });
            sleeping = false;
        }
        if (!done.load(std::memory_order_relaxed) && !onCpuOf(workerCpu)) {
            lock.unlock();
            spinUntil(plan.spin, [&] { return done.load(std::memory_order_acquire) || onCpuOf(workerCpu); });
            lock.lock();
        }
        sleeping = true;
        woken.wait(lock, [&] { return done.load(std::memory_order_relaxed); });
    }
};

} // namespace

void SerialQueue::sync(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    SyncAnswer answer;
    State &state = *state_;
    state.callerCpu.store(cpuNow(), std::memory_order_relaxed);
    async([&] {
        const int64_t begin = spinClockNs();
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        const int64_t took = spinClockNs() - begin;
        const int64_t was = state.typicalNs.load(std::memory_order_relaxed);
        state.typicalNs.store(nextTypicalNs(was, took), std::memory_order_relaxed);
        answer.finish(std::move(error));
    });
    answer.wait(spinPlanFor(std::chrono::nanoseconds(state.typicalNs.load(std::memory_order_relaxed))),
                state.workerCpu);
    // Where the answer's wake-up put this thread, for the server's next spin.
    state.callerCpu.store(cpuNow(), std::memory_order_relaxed);
    if (answer.error) {
        std::rethrow_exception(answer.error);
    }
}

bool SerialQueue::isCurrent() const
{
    const std::thread::id self = std::this_thread::get_id();
    return state_->threadId == self || state_->hostId.load() == self;
}

const std::string &SerialQueue::label() const { return state_->label; }

} // namespace ferro
