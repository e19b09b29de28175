#include "search_debounce.h"

#include <chrono>

#include "element_bridge.h"

namespace ferro {

SearchDebounce::SearchDebounce(std::shared_ptr<DeferredClock> clock, Sender send)
    : clock_(clock ? std::move(clock) : DeferredClock::mainQueue()), send_(std::move(send))
{
    if (!send_) {
        send_ = [](uint32_t callbackId, uint32_t nodeId, const std::string &text) {
            FerroElementBridge::sendTextChangeEvent(callbackId, nodeId, text);
        };
    }
}

void SearchDebounce::textChanged(const std::string &text)
{
    if (config_.callbackId == 0) {
        return;
    }
    if (waiting_) {
        clock_->cancel(*waiting_);
        waiting_.reset();
    }
    if (config_.debounceMs <= 0) {
        send_(config_.callbackId, config_.nodeId, text);
        return;
    }
    // The waiting send keeps what it needs by value; it runs even when the
    // field has gone (the clock owns it), and only clears the field's
    // handle while the field is there.
    std::weak_ptr<uint64_t> alive = generation_;
    const uint64_t mine = ++*generation_;
    SearchDebounce *self = this;
    waiting_ = clock_->after(std::chrono::milliseconds(config_.debounceMs),
                             [alive, mine, self, send = send_, id = config_.callbackId, node = config_.nodeId, text] {
                                 if (auto g = alive.lock(); g && *g == mine) {
                                     self->waiting_.reset();
                                 }
                                 send(id, node, text);
                             });
}

} // namespace ferro
