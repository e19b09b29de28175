// The selection controls' value (select, radio group, button group, tab
// row, chip) over the shared value synchronisation core in its action
// form: the user's choice is shown and reported every time, the same
// choice again included; a value taken from PHP is never reported.
#pragma once

#include <cstdint>
#include <functional>

#include "control_sync.h"

namespace ferro {

template <class T>
class ChosenValue {
public:
    using Send = std::function<void(uint32_t callback, const T &value)>;

    ChosenValue(SyncClock &clock, Send send, uint32_t nodeId = 0)
        : send_(std::move(send)),
          core_(clock, actionRules(),
                typename ControlSync<T>::Hooks{
                    .send = [this](uint32_t callback, uint32_t, const T &v) { send_(callback, v); },
                    .show = {},
                    .adopted = {},
                },
                nodeId)
    {
    }

    // A build's published value.
    void published(const T &value) { core_.published(value); }
    // The user's choice, reported with 'callback' (0: shown only).
    void choose(const T &value, uint32_t callback)
    {
        core_.configure(SyncSettings{callback, SyncMode::live, 0});
        core_.userChanged(value);
    }
    const T &shown() const { return core_.local(); }

private:
    static typename ControlSync<T>::Rules actionRules()
    {
        typename ControlSync<T>::Rules rules;
        rules.form = SyncForm::action;
        return rules;
    }

    Send send_;
    ControlSync<T> core_;
};

} // namespace ferro
