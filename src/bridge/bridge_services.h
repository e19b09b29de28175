// The parts of the app that bridge functions hand work to and that sit
// above the bridge (the deep-link router). The app installs them at
// start-up; a part left empty does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ferro {

struct BridgeServices {
    // DeepLinkRouter.handle: the callback URL that ended a browser sign-in,
    // called on the main thread as if the desktop had opened the app with it.
    std::function<void(const std::string &url)> handleDeepLink;
};

void setBridgeServices(BridgeServices services);
// The installed services (shared, never null).
std::shared_ptr<const BridgeServices> bridgeServices();

} // namespace ferro
