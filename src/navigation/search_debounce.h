// What the navigation bar's search field reports to PHP: each change of its
// text, debounced. A change cancels the send still waiting; a debounce of
// 0 ms or less sends at once; without a callback nothing is sent (and a
// waiting send is left alone). The field's first text is never reported:
// only changes reach this. A send outlives the field that started it: it
// holds its ids and text, not the field. Toolkit-free; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "deferred_clock.h"

namespace ferro {

// A navigation bar's search field as a level asks for it.
struct SearchFieldSpec {
    std::string placeholder; // empty: no field
    uint32_t callbackId = 0;
    uint32_t nodeId = 0; // the node carrying the search props
    int64_t debounceMs = 300;
    bool alwaysVisible = false;
};

class SearchDebounce {
public:
    using Sender = std::function<void(uint32_t callbackId, uint32_t nodeId, const std::string &text)>;

    struct Config {
        uint32_t callbackId = 0;
        uint32_t nodeId = 0;
        int64_t debounceMs = 300;
    };

    // Defaults: the main queue, the element protocol's text-change event.
    explicit SearchDebounce(std::shared_ptr<DeferredClock> clock = nullptr, Sender send = nullptr);

    // The ids and debounce for changes from now on (a new tree); a send
    // already waiting keeps the ids it was started with.
    void configure(const Config &config) { config_ = config; }
    const Config &config() const { return config_; }

    // The field's text changed to 'text'.
    void textChanged(const std::string &text);
    bool sendWaiting() const { return waiting_.has_value(); }

private:
    std::shared_ptr<DeferredClock> clock_;
    Sender send_;
    Config config_;
    std::optional<DeferredClock::Token> waiting_;
    std::shared_ptr<uint64_t> generation_ = std::make_shared<uint64_t>(0);
};

} // namespace ferro
