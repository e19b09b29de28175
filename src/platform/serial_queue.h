// A serial queue: one thread of its own that runs submitted work one item at
// a time, in submission order. sync() waits for its item; called from the
// queue's own thread it runs the item at once (it would otherwise wait for
// itself). Destroying the queue lets it finish what is queued; that is safe
// from the queue's own thread too (the thread keeps its state alive).
//
// Another thread may serve the queue in place of its own thread for a while
// (serveHere): a thread that owns what the queue's work drives (the
// persistent PHP thread, which owns the engine) then runs that work itself,
// which saves every item a hop between threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ferro {

enum class QueuePriority { UserInitiated, Utility };

class SerialQueue {
public:
    explicit SerialQueue(std::string label, QueuePriority priority = QueuePriority::UserInitiated);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> work);
    void sync(const std::function<void()> &work);
    // Runs this queue's items on the calling thread, in order and never
    // beside an item of another thread, while the queue's own thread waits;
    // returns once 'leave' (asked under the queue's lock, whenever the
    // serving thread wakes or an item ends) answers true, before taking the
    // next item. Then the queue's own thread serves again.
    void serveHere(const std::function<bool()> &leave);
    // Makes a thread in serveHere ask its 'leave' again.
    void wakeServer();
    // True on the queue's own thread, and on a thread while it serves it.
    bool isCurrent() const;
    const std::string &label() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ferro
