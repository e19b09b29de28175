/*
 * Collects which rows are on screen and turns them into requests for a wider window of rows. The
 * marking methods and update() change the state and then go through scheduleEmit, which replaces
 * the one pending check. When that check runs, emitIfNeeded compares the visible range with the
 * published window and calls the sender only if the range comes close to an edge that has rows
 * beyond it.
 */
#include "visible_window_tracker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace ferro {

VisibleWindowTracker::VisibleWindowTracker(std::shared_ptr<DelayScheduler> scheduler, Sender send)
    : scheduler_(std::move(scheduler)), send_(std::move(send))
{
}

VisibleWindowTracker::~VisibleWindowTracker()
{
    *alive_ = false;
    cancelPending();
}

void VisibleWindowTracker::markVisible(int64_t index)
{
    if (index < 0) {
        return;
    }
    visible_.insert(index);
    scheduleEmit(kMarkDelay);
}

void VisibleWindowTracker::markHidden(int64_t index)
{
    visible_.erase(index);
    scheduleEmit(kMarkDelay);
}

void VisibleWindowTracker::setVisible(const std::set<int64_t> &indexes)
{
    // Negative indexes are dropped before the comparison. Otherwise a set holding -1 would differ
    // from visible_ on each call and keep restarting the wait.
    std::set<int64_t> wanted;
    for (int64_t index : indexes) {
        if (index >= 0) {
            wanted.insert(index);
        }
    }
    if (wanted == visible_) {
        return;
    }
    visible_ = std::move(wanted);
    scheduleEmit(kMarkDelay);
}

void VisibleWindowTracker::update(int64_t count, int64_t windowFrom, int64_t windowTo, int64_t overscan, uint32_t cbId,
                                  uint32_t nodeId)
{
    count_ = std::max<int64_t>(0, count);
    windowFrom_ = windowFrom;
    windowTo_ = windowTo;
    overscan_ = overscan;
    cbId_ = cbId;
    nodeId_ = nodeId;
    // Rows a shrunk list no longer has are not on screen any more.
    visible_.erase(visible_.lower_bound(count_), visible_.end());
    scheduleEmit(kUpdateDelay);
}

void VisibleWindowTracker::emitIfNeeded()
{
    if (cbId_ == 0 || count_ <= 0 || visible_.empty()) {
        return;
    }
    // Only rows the list has count; update() drops the others, but a row
    // may be marked between a shrink and the next update.
    auto end = visible_.lower_bound(count_);
    if (end == visible_.begin()) {
        return;
    }
    const int64_t first = *visible_.begin();
    const int64_t last = *std::prev(end);
    // With overscan 30 the margin is 10. For a window 0..60 of 1000 rows with 45..55 visible, 55 +
    // 10 passes 60, so the request is "15,85".
    const int64_t margin = std::max<int64_t>(1, overscan_ / 3);
    const bool nearTop = first - margin < windowFrom_ && windowFrom_ > 0;
    const bool nearBottom = last + margin > windowTo_ && windowTo_ < count_ - 1;
    if (!nearTop && !nearBottom) {
        return;
    }
    // A negative overscan widens nothing: the range stays first..last.
    const int64_t span = std::max<int64_t>(0, overscan_);
    const int64_t newFirst = std::max<int64_t>(0, first - span);
    const int64_t newLast = std::min<int64_t>(count_ - 1, last + span);
    if (newFirst > newLast) {
        return;
    }
    // The same range is not sent twice in a row, so checks that repeat while an answer is under
    // way stay quiet.
    if (newFirst == lastFirst_ && newLast == lastLast_) {
        return;
    }
    lastFirst_ = newFirst;
    lastLast_ = newLast;
    if (send_) {
        send_(WindowRequest{cbId_, nodeId_, std::to_string(newFirst) + "," + std::to_string(newLast)});
    }
}

void VisibleWindowTracker::scheduleEmit(double seconds)
{
    cancelPending();
    if (!scheduler_) {
        return;
    }
    pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    token_ = scheduler_->schedule(seconds, [this, alive] {
        std::shared_ptr<bool> live = alive.lock();
        if (!live || !*live) {
            return;
        }
        // Cleared before the check, so that if the sender leads to a new schedule, cancelPending
        // does not cancel a token that has already run.
        pending_ = false;
        token_ = 0;
        emitIfNeeded();
    });
}

void VisibleWindowTracker::cancelPending()
{
    if (pending_ && scheduler_) {
        scheduler_->cancel(token_);
    }
    pending_ = false;
    token_ = 0;
}

double sanitizedRowHeight(double height)
{
    // NaN needs the isfinite test, because NaN <= 0 is false.
    if (!std::isfinite(height) || height <= 0) {
        height = 56;
    }
    return std::clamp(height, 1.0, 10000.0);
}

int64_t drawableRowCount(int64_t count, double rowHeight, bool *capped)
{
    count = std::max<int64_t>(0, count);
    const double height = std::ceil(sanitizedRowHeight(rowHeight));
    // The height is rounded up first, so 55.2 counts as 56. The limit is then 2147483647 / 112,
    // which is 19,173,961 rows.
    const auto limit = static_cast<int64_t>(static_cast<double>(INT_MAX) / (2.0 * height));
    const bool cut = count > limit;
    if (capped) {
        *capped = cut;
    }
    return cut ? limit : count;
}

} // namespace ferro
