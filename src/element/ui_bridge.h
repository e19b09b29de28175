// FerroUIBridge: the one observable object through which the app sees the
// element UI: the tree on screen, whether the element UI is active, the
// hot-reload indicator and the screen-swap state. Its published fields are
// assigned on the main queue only, where their observers run; the reader
// thread reads only the lock-guarded copy of the current root type, and the
// navigation mark crosses to the publishing thread as an atomic flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "node_model.h"
#include "observable.h"

namespace ferro {

class FerroUIBridge {
public:
    struct OutgoingScreen {
        FerroUITree tree;
        int64_t key = 0;
        std::optional<std::string> transition;
    };

    static FerroUIBridge &shared();

    // ---- published fields (main queue) ----------------------------------------
    const std::optional<FerroUITree> &currentTree() const { return currentTree_.get(); }
    // Also updates the root-type copy, in the same step.
    void setCurrentTree(std::optional<FerroUITree> tree);
    Observable<std::optional<FerroUITree>>::Token observeCurrentTree(
        Observable<std::optional<FerroUITree>>::Observer observer)
    {
        return currentTree_.observe(std::move(observer));
    }
    void unobserveCurrentTree(Observable<std::optional<FerroUITree>>::Token token) { currentTree_.unobserve(token); }

    bool isActive() const { return isActive_.get(); }
    // A change from false to true replays a pending deep link.
    void setIsActive(bool active);
    Observable<bool>::Token observeIsActive(Observable<bool>::Observer observer)
    {
        return isActive_.observe(std::move(observer));
    }
    void unobserveIsActive(Observable<bool>::Token token) { isActive_.unobserve(token); }

    Observable<bool> isReloading{false};
    Observable<int64_t> screenKey{0};
    Observable<std::optional<std::string>> pendingTransition;
    Observable<std::optional<OutgoingScreen>> outgoingScreen;

    // ---- navigation mark --------------------------------------------------------
    // Sets pendingTransition, then the navigation mark (main queue). The
    // transition stays for every later swap until the next call.
    void setNavigationPending(std::optional<std::string> transition);
    // Reads and clears the mark in one step (publishing thread).
    bool takeNavigationPending() { return navigationPending.exchange(false); }
    std::atomic<bool> navigationPending{false};

    // Type name of the current tree's root; any thread.
    std::optional<std::string> currentRootType() const;

    // ---- event forwarders (any thread) -------------------------------------------
    static bool sendPressEvent(uint32_t callbackId, uint32_t nodeId);
    static bool sendLongPressEvent(uint32_t callbackId, uint32_t nodeId);
    static bool sendCheckboxChangeEvent(uint32_t callbackId, uint32_t nodeId, bool value);
    static bool sendSheetDismissEvent(uint32_t callbackId, uint32_t nodeId);
    static bool sendHotReloadEvent();

private:
    FerroUIBridge() = default;

    Observable<std::optional<FerroUITree>> currentTree_;
    Observable<bool> isActive_{false};
    mutable std::mutex rootTypeMutex_;
    std::optional<std::string> rootType_;
};

} // namespace ferro
