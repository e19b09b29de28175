// The slider's rules over the shared value synchronisation core: observer
// form, a 20 ms least debounce, values the same within 0.0001 once both are
// what crosses the wire (a 32-bit float, so PHP's echo of a large value and
// a release after it are known as the same), and a change from the keyboard
// or the wheel taken as a drag that began and ended at once, so it is
// reported in every sync mode.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "control_sync.h"

namespace ferro {

// A debounce wait as the clock's timers take it: at least 'min', at most
// what a 32-bit millisecond count holds.
int64_t debounceWait(int64_t ms, int64_t min);

struct SliderSettings {
    SyncMode mode = SyncMode::live;
    int64_t debounceMs = 300;
    uint32_t callback = 0;
};

class SliderSync {
public:
    using Send = std::function<void(uint32_t callback, float value)>;

    SliderSync(SyncClock &clock, Send send, uint32_t nodeId = 0);

    // A build's published value (widened from 32 bits); the value to show
    // when it moved the slider.
    std::optional<double> published(double value, const SliderSettings &settings);
    // The user moved the slider to 'value' (already snapped); 'dragging'
    // while a pointer drag is on.
    void userChanged(double value, const SliderSettings &settings, bool dragging);
    // A pointer drag ended, or focus left the slider.
    void flush(const SliderSettings &settings);
    // The widget goes: what waits is reported now.
    void dispose() { core_.dispose(); }

    double shown() const { return core_.local(); }
    double lastSent() const { return core_.lastSent(); }
    bool pending() const { return core_.pending(); }

private:
    void configure(const SliderSettings &settings);

    Send send_;
    std::optional<double> moved_;
    ControlSync<double> core_;
};

} // namespace ferro
