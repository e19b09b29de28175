// "System.OpenAppSettings" and "System.GetAppearance", which answers from
// the platform's appearance monitor without ever waiting for the main
// thread (which may itself be waiting for PHP in the scheme handler).
#pragma once

#include "bridge_registry.h"

namespace ferro {

namespace SystemFunctions {

// There is no per-app settings page on a Linux desktop: the request is
// logged and answered as queued.
class OpenAppSettings : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class GetAppearance : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

} // namespace SystemFunctions

} // namespace ferro
