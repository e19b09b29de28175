// The virtual list's window protocol, toolkit-free: which rows are on
// screen, and when to ask PHP for a new window of rows ("first,last").
// Marks restart a 0.2 s wait, a republished window a 0.01 s one, so a
// scroll sends one request when it stops. The clock is injected: the widget
// passes one over GLib timeouts, tests a manual one. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace ferro {

// Runs work once after a delay, cancellable until it runs.
class DelayScheduler {
public:
    using Token = std::uint64_t;
    virtual ~DelayScheduler() = default;
    virtual Token schedule(double seconds, std::function<void()> work) = 0;
    virtual void cancel(Token token) = 0;
};

struct WindowRequest {
    uint32_t callbackId = 0;
    uint32_t nodeId = 0;
    std::string text; // "first,last", both inclusive
};

class VisibleWindowTracker {
public:
    static constexpr double kMarkDelay = 0.2;
    static constexpr double kUpdateDelay = 0.01;

    using Sender = std::function<void(const WindowRequest &)>;

    VisibleWindowTracker(std::shared_ptr<DelayScheduler> scheduler, Sender send);
    // Cancels a pending check: no request is sent for a list that is gone.
    ~VisibleWindowTracker();
    VisibleWindowTracker(const VisibleWindowTracker &) = delete;
    VisibleWindowTracker &operator=(const VisibleWindowTracker &) = delete;

    void markVisible(int64_t index);
    void markHidden(int64_t index);
    // The whole visible set at once (from geometry): marks what came and
    // went; nothing is scheduled when the set is unchanged.
    void setVisible(const std::set<int64_t> &indexes);
    // The published window; drops visible rows at or past the count.
    void update(int64_t count, int64_t windowFrom, int64_t windowTo, int64_t overscan, uint32_t cbId, uint32_t nodeId);

    // The check the scheduled work runs; public for the widget's tests.
    void emitIfNeeded();

    const std::set<int64_t> &visibleIndexes() const { return visible_; }
    bool pending() const { return pending_; }

private:
    void scheduleEmit(double seconds);
    void cancelPending();

    std::shared_ptr<DelayScheduler> scheduler_;
    Sender send_;
    int64_t count_ = 0;
    int64_t windowFrom_ = 0;
    int64_t windowTo_ = 0;
    int64_t overscan_ = 30;
    uint32_t cbId_ = 0;
    uint32_t nodeId_ = 0;
    std::set<int64_t> visible_;
    DelayScheduler::Token token_ = 0;
    bool pending_ = false;
    int64_t lastFirst_ = -1;
    int64_t lastLast_ = -1;
    // Work already handed to the scheduler checks this before touching us.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Placeholder height: not finite or not above 0 gives 56; then 1..10,000.
double sanitizedRowHeight(double height);
// Rows the list draws: at most what keeps count x height (twice, for the
// list's own estimates) inside GTK's int positions. 'capped' tells when
// the count was cut.
int64_t drawableRowCount(int64_t count, double rowHeight, bool *capped = nullptr);

} // namespace ferro
