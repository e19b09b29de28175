/*
 * Decides which slider moves are reported to PHP and which published values may move the slider.
 * userChanged and published both pass a new value to changed, which by mode commits it, starts a
 * timer or leaves it for flush. lastSent_ and unconfirmed_ hold the reports as sent, so published
 * can tell an answer from a new value. dispose must run before the destructor if a waiting value
 * still matters, since the destructor only cancels.
 */
#include "control_value.h"

#include <algorithm>
#include <limits>

#include "slider_values.h"

namespace ferro {

SyncMode syncModeOf(const std::string &mode)
{
    if (mode == "debounce") {
        return SyncMode::debounce;
    }
    if (mode == "blur") {
        return SyncMode::blur;
    }
    return SyncMode::live;
}

uint32_t debounceWait(int64_t ms, uint32_t min)
{
    // A wait of -5 with a min of 20 gives 20. The min must not exceed top, as std::clamp needs
    // ordered bounds.
    const int64_t top = std::numeric_limits<int32_t>::max();
    return uint32_t(std::clamp<int64_t>(ms, int64_t(min), top));
}

SliderSync::~SliderSync() { cancelPending(); }

std::optional<double> SliderSync::published(double value, const SliderSettings &settings)
{
    if (!initialized_) {
        initialized_ = true;
        previous_ = value;
    } else {
        if (value == previous_) {
            return std::nullopt;
        }
        previous_ = value;
        if (!sliderValuesDiffer(value, lastSent_)) {
            unconfirmed_.clear(); // the newest is confirmed, and all before it
            return std::nullopt;
        }
        for (auto it = unconfirmed_.begin(); it != unconfirmed_.end(); ++it) {
            if (!sliderValuesDiffer(value, *it)) {
                // With 1, 2 and 3 sent, an answer of 2 drops 1 and 2 and keeps 3, so the slider
                // does not jump back.
                unconfirmed_.erase(unconfirmed_.begin(), it + 1);
                return std::nullopt; // a late answer to an older report
            }
        }
    }
    unconfirmed_.clear();
    const bool moved = value != value_;
    value_ = value;
    lastSent_ = sliderWireValue(value);
    if (moved) {
        changed(value, settings);
        return value;
    }
    return std::nullopt;
}

void SliderSync::userChanged(double value, const SliderSettings &settings, bool dragging)
{
    if (value == value_) {
        return;
    }
    value_ = value;
    changed(value, settings);
    // In debounce mode this cancels the timer just started and reports now; in live mode the value
    // is already sent and flush finds no difference.
    if (!dragging) {
        flush(settings);
    }
}

void SliderSync::changed(double value, const SliderSettings &settings)
{
    switch (settings.mode) {
    case SyncMode::blur:
        return;
    case SyncMode::debounce: {
        cancelPending();
        pending_ = true;
        pendingCallback_ = settings.callback;
        pendingValue_ = value;
        timer_.start(debounceWait(settings.debounceMs, 20), [this] {
            pending_ = false;
            commit(pendingCallback_, pendingValue_);
        });
        return;
    }
    case SyncMode::live:
        commit(settings.callback, value);
        return;
    }
}

void SliderSync::flush(const SliderSettings &settings)
{
    cancelPending();
    if (sliderValuesDiffer(sliderWireValue(value_), lastSent_)) {
        commit(settings.callback, value_);
    }
}

void SliderSync::dispose()
{
    if (pending_) {
        cancelPending();
        commit(pendingCallback_, pendingValue_);
    }
}

void SliderSync::commit(uint32_t callback, double value)
{
    lastSent_ = sliderWireValue(value);
    if (callback != 0) {
        unconfirmed_.push_back(lastSent_);
        if (unconfirmed_.size() > 64) {
            unconfirmed_.pop_front();
        }
        send_(callback, float(value));
    }
}

void SliderSync::cancelPending()
{
    if (pending_) {
        timer_.cancel();
        pending_ = false;
    }
}

} // namespace ferro
