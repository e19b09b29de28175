/*
 * Puts a new tree on screen in a fixed order: a navigation that changes the chrome first saves the
 * outgoing screen and raises the screen key, then the navigation is reset if the plan asks, and
 * then the tree is replaced.
 */
#include "tree_apply.h"

#include <chrono>

#include "element_services.h"
#include "main_queue.h"
#include "ui_bridge.h"

namespace ferro {

std::optional<FerroUITree> applyTree(const FerroUITree &tree, const ApplyPlan &plan)
{
    auto services = elementServices();
    if (services->onTreePostedToMain) services->onTreePostedToMain();
    if (services->companionSessionActive && services->companionSessionActive()) return std::nullopt;

    FerroUIBridge &ui = FerroUIBridge::shared();
    // Read before activation, so a tree left from an inactive spell is not saved as outgoing.
    bool wasActive = ui.isActive();
    ui.setIsActive(true);
    if (plan.isNav && !plan.sameChrome) {
        if (wasActive && ui.currentTree()) {
            int64_t key = ui.screenKey.get();
            ui.outgoingScreen.set(FerroUIBridge::OutgoingScreen{*ui.currentTree(), key, ui.pendingTransition.get()});
            MainQueue::asyncAfter(std::chrono::milliseconds(1000), [key] {
                FerroUIBridge &bridge = FerroUIBridge::shared();
                const auto &out = bridge.outgoingScreen.get();
                // A further swap within the second stores a higher key: the timer for key 4 finds
                // 5 and leaves that screen alone.
                if (out && out->key == key) bridge.outgoingScreen.set(std::nullopt);
            });
        }
        ui.screenKey.set(ui.screenKey.get() + 1);
    }
    if (plan.stackAfterOther && services->resetNavigation) services->resetNavigation();
    std::optional<FerroUITree> replaced = ui.currentTree();
    ui.setCurrentTree(tree);
    if (ui.isReloading.get()) ui.isReloading.set(false);
    return replaced;
}

} // namespace ferro
