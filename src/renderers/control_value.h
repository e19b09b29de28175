// How a control's shown value keeps in step with the "value" PHP
// publishes, toolkit-free (the widgets feed it and draw what it says):
// the first publish is taken as it is, a later one only when it moved
// since the previous publish and is not what the control last sent or took
// (PHP confirming); a user's choice is shown at once and reported every
// time, the same choice again included; a value taken from PHP is never
// reported. The slider adds sync modes and a debounce on an injected timer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace ferro {

// The action form: selects, radio groups, button groups, tab rows, chips.
template <class T>
class ChosenValue {
public:
    // A build with the published value; true when the shown value changed.
    bool published(const T &value)
    {
        if (!initialized_) {
            initialized_ = true;
            previous_ = value;
            return take(value);
        }
        if (value == previous_) {
            return false; // the published value did not move: the local one stays
        }
        previous_ = value;
        if (value == lastSent_) {
            return false; // PHP confirms what was sent or taken
        }
        return take(value);
    }
    // The user's choice: shown and to be reported, whatever was shown.
    const T &choose(const T &value)
    {
        shown_ = value;
        lastSent_ = value;
        return shown_;
    }
    const T &shown() const { return shown_; }
    bool initialized() const { return initialized_; }

private:
    bool take(const T &value)
    {
        const bool moved = !(value == shown_);
        shown_ = value;
        lastSent_ = value;
        return moved;
    }

    T shown_{};
    T lastSent_{};
    T previous_{};
    bool initialized_ = false;
};

// A one-shot timer the slider's debounce runs on (a main-loop source in the
// widget, a fake clock in tests). start() replaces nothing: the caller
// cancels first.
class DebounceTimer {
public:
    virtual ~DebounceTimer() = default;
    virtual void start(uint32_t ms, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

enum class SyncMode { live, debounce, blur };
// "debounce" and "blur" exactly; anything else is live.
SyncMode syncModeOf(const std::string &mode);
// The wait of a debounce: at least 'min' ms, at most what a timer takes.
uint32_t debounceWait(int64_t ms, uint32_t min);

struct SliderSettings {
    SyncMode mode = SyncMode::live;
    int64_t debounceMs = 300;
    uint32_t callback = 0;
};

// The slider's value against PHP's, and when a change is reported. The
// last sent value is kept as it crossed the wire (a 32-bit float), so PHP's
// echo of a large value is known as the same. A change from the keyboard or
// the wheel is a drag that began and ended at once: reported in every mode.
class SliderSync {
public:
    using Send = std::function<void(uint32_t callback, float value)>;

    SliderSync(DebounceTimer &timer, Send send) : timer_(timer), send_(std::move(send)) {}
    ~SliderSync();
    SliderSync(const SliderSync &) = delete;
    SliderSync &operator=(const SliderSync &) = delete;

    // A build's published value (widened from 32 bits). Returns the value to
    // show when it changed. A taken value runs the report path, as any
    // change of the shown value does.
    std::optional<double> published(double value, const SliderSettings &settings);
    // The user moved the slider to 'value' (already snapped); 'dragging'
    // while a pointer drag is on.
    void userChanged(double value, const SliderSettings &settings, bool dragging);
    // A pointer drag ended, or focus left the slider: report what waits.
    void flush(const SliderSettings &settings);
    // The widget goes: a pending debounce is reported now, not dropped.
    void dispose();

    double shown() const { return value_; }
    double lastSent() const { return lastSent_; }
    bool pending() const { return pending_; }

private:
    void changed(double value, const SliderSettings &settings);
    void commit(uint32_t callback, double value);
    void cancelPending();

    DebounceTimer &timer_;
    Send send_;
    double value_ = 0, lastSent_ = 0, previous_ = 0;
    bool initialized_ = false;
    bool pending_ = false;
    std::deque<double> unconfirmed_; // sent wire values, oldest first
    uint32_t pendingCallback_ = 0;
    double pendingValue_ = 0;
};

} // namespace ferro
