// A serial queue: one thread of its own that runs submitted work one item at
// a time, in submission order. sync() waits for its item; called from the
// queue's own thread it runs the item at once (it would otherwise wait for
// itself). Destroying the queue lets it finish what is queued; that is safe
// from the queue's own thread too (the thread keeps its state alive).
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
    bool isCurrent() const;
    const std::string &label() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ferro
