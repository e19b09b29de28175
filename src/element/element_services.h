// The subsystems the element reader and the UI bridge call into that live
// elsewhere (the interaction-latency probe, the companion session, the stack
// navigation coordinator, the deep-link router). Each installs its part at
// start-up; a part left empty does nothing (or answers false).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace ferro {

struct ElementServices {
    // InteractionTracker: a tree update reached the reader thread / its
    // apply step reached the main queue / an interaction began.
    std::function<void()> onTreeUpdateReceived;
    std::function<void()> onTreePostedToMain;
    std::function<void(uint32_t callbackId, std::string_view type)> onInteractionStart;
    // LarkWebViewSession.isActive: trees are not applied while the companion
    // session sends the web view to a development server.
    std::function<bool()> companionSessionActive;
    // NavigationCoordinator.reset, before a stack root follows another root.
    std::function<void()> resetNavigation;
    // DeepLinkRouter.replayPendingDeepLink, when the element UI becomes active.
    std::function<void()> replayPendingDeepLink;
};

void setElementServices(ElementServices services);
// The installed services (shared, never null).
std::shared_ptr<const ElementServices> elementServices();

} // namespace ferro
