// The text fields' side of the value synchronisation, without a toolkit:
// the shared control rule (observer form, at least 50 ms in "debounce")
// with the text's own steps: the cut to "max_length" characters before
// every report, the flush when focus leaves and at submit, the submit
// event, and focus kept or taken back after a submit or when PHP clears
// the field.
//
// Focus is taken back for a PHP clear to "" only when this field holds
// the focus or was the last one submitted and not left since: a clear
// arriving after the user moved to another field leaves the focus there.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control_sync.h"

namespace ferro {

struct TextSyncSettings {
    SyncSettings sync;
    int64_t onSubmit = 0;
    int64_t maxLength = 0; // characters; 0 or less: no limit
    bool keepFocusOnSubmit = false;
};

class TextInputSync {
public:
    static constexpr int64_t kMinWaitMs = 50;

    struct Hooks {
        std::function<void(uint32_t callbackId, uint32_t nodeId, const std::string &)> sendText;
        std::function<void(uint32_t callbackId, uint32_t nodeId, const std::string &)> sendSubmit;
        // Show this text, handlers blocked.
        std::function<void(const std::string &)> show;
        // Give the field the keyboard focus (called on a later turn).
        std::function<void()> focus;
    };

    TextInputSync(SyncClock &clock, Hooks hooks, uint32_t nodeId);
    ~TextInputSync();
    TextInputSync(const TextInputSync &) = delete;
    TextInputSync &operator=(const TextInputSync &) = delete;

    // Every build: its settings, then its "value".
    void configure(const TextSyncSettings &settings);
    void published(const std::string &value);

    // The field's text after the user's edit.
    void userChanged(const std::string &text);
    void focusChanged(bool focused);
    // The return key (Ctrl+Enter in a multi-line field).
    void submit();
    void setComposing(bool composing) { core_.setComposing(composing); }
    void rebind(uint32_t nodeId);
    void dispose();

    const std::string &text() const { return core_.local(); }
    const std::string &lastSent() const { return core_.lastSent(); }
    bool pending() const { return core_.pending(); }
    bool focused() const { return focused_; }
    const ControlSync<std::string> &core() const { return core_; }

private:
    void focusLater();

    SyncClock &clock_;
    Hooks hooks_;
    TextSyncSettings settings_;
    ControlSync<std::string> core_;
    bool focused_ = false;
    bool submitted_ = false; // the last submit, until focus leaves
    SyncClock::TimerId focusTimer_ = 0;
};

} // namespace ferro
