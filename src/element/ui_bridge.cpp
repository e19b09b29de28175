/*
 * Holds the process-wide UI state, with setters that keep paired values in order: root type before
 * tree, transition before navigation mark. The event calls go straight to FerroElementBridge and
 * return its result.
 */
#include "ui_bridge.h"

#include "element_bridge.h"
#include "element_services.h"

namespace ferro {

FerroUIBridge &FerroUIBridge::shared()
{
    // Lives as long as the process: main-queue steps may still run at exit.
    static FerroUIBridge *instance = new FerroUIBridge;
    return *instance;
}

void FerroUIBridge::setCurrentTree(std::optional<FerroUITree> tree)
{
    {
        // The lock covers just the type copy and is released before currentTree_ is set, so an
        // observer of that change can call currentRootType without deadlocking on this
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(rootTypeMutex_);
        if (tree && tree->root) {
            rootType_ = tree->root->type;
        } else {
            rootType_.reset();
        }
    }
    currentTree_.set(std::move(tree));
}

void FerroUIBridge::setIsActive(bool active)
{
    // The old value has to be read before the set: applyTree passes true for each tree it shows,
    // and a repeated true must not replay the link.
    bool was = isActive_.get();
    isActive_.set(active);
    if (active && !was) {
        auto services = elementServices();
        if (services->replayPendingDeepLink) services->replayPendingDeepLink();
    }
}

void FerroUIBridge::setNavigationPending(std::optional<std::string> transition)
{
    // Set first, so the transition is in place once another thread can take the mark.
    pendingTransition.set(std::move(transition));
    navigationPending.store(true);
}

std::optional<std::string> FerroUIBridge::currentRootType() const
{
    std::lock_guard<std::mutex> lock(rootTypeMutex_);
    return rootType_;
}

bool FerroUIBridge::sendPressEvent(uint32_t callbackId, uint32_t nodeId)
{
    return FerroElementBridge::sendPressEvent(callbackId, nodeId);
}

bool FerroUIBridge::sendLongPressEvent(uint32_t callbackId, uint32_t nodeId)
{
    return FerroElementBridge::sendLongPressEvent(callbackId, nodeId);
}

bool FerroUIBridge::sendCheckboxChangeEvent(uint32_t callbackId, uint32_t nodeId, bool value)
{
    return FerroElementBridge::sendCheckboxChangeEvent(callbackId, nodeId, value);
}

bool FerroUIBridge::sendSheetDismissEvent(uint32_t callbackId, uint32_t nodeId)
{
    return FerroElementBridge::sendSheetDismissEvent(callbackId, nodeId);
}

bool FerroUIBridge::sendHotReloadEvent() { return FerroElementBridge::sendHotReloadEvent(); }

} // namespace ferro
