/*
 * Fits the shared ControlSync core to the slider by giving it the slider's rules and hooks and
 * passing the calls on. Publishing, a user's change and a flush each configure the core with the
 * caller's settings first, so it acts on current ones. The core's show hook leaves its value in
 * moved_, where published picks it up.
 */
#include "slider_sync.h"

#include <algorithm>
#include <limits>

#include "slider_values.h"

namespace ferro {

int64_t debounceWait(int64_t ms, int64_t min)
{
    // With a min of 20, a wait of 5 becomes 20, and 5,000,000,000 becomes 2,147,483,647.
    return std::clamp<int64_t>(ms, min, std::numeric_limits<int32_t>::max());
}

namespace {

ControlSync<double>::Rules sliderRules()
{
    ControlSync<double>::Rules rules;
    rules.form = SyncForm::observer;
    rules.minWaitMs = 20;
    rules.same = [](const double &a, const double &b) {
        return !sliderValuesDiffer(sliderWireValue(a), sliderWireValue(b));
    };
    rules.wire = [](const double &v) { return sliderWireValue(v); };
    return rules;
}

} // namespace

SliderSync::SliderSync(SyncClock &clock, Send send, uint32_t nodeId)
    : send_(std::move(send)),
      core_(clock, sliderRules(),
            ControlSync<double>::Hooks{
                .send = [this](uint32_t callback, uint32_t, const double &v) { send_(callback, float(v)); },
                .show = [this](const double &v) { moved_ = v; },
                .adopted = {},
            },
            nodeId)
{
}

void SliderSync::configure(const SliderSettings &settings)
{
    core_.configure(SyncSettings{settings.callback, settings.mode, debounceWait(settings.debounceMs, 20)});
}

std::optional<double> SliderSync::published(double value, const SliderSettings &settings)
{
    configure(settings);
    const double before = core_.local();
    const bool first = !core_.initialized();
    // Clears what an earlier call may have left, so moved_ afterwards tells of this publish alone.
    moved_.reset();
    core_.published(value);
    // For the first value the answer comes from comparing the core's value before and after, not
    // from the hook.
    if (first) {
        return core_.local() == before ? std::nullopt : std::optional<double>(core_.local());
    }
    return moved_;
}

void SliderSync::userChanged(double value, const SliderSettings &settings, bool dragging)
{
    configure(settings);
    core_.userChanged(value);
    if (!dragging) {
        core_.flush();
    }
}

void SliderSync::flush(const SliderSettings &settings)
{
    configure(settings);
    core_.flush();
}

} // namespace ferro
