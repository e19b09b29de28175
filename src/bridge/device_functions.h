// The device functions. This machine has no vibration motor and no torch:
// "Device.Vibrate" answers as a device that plays nothing, and
// "Device.ToggleFlashlight" as one without a torch. The identifier is stable
// for this app on this machine; the facts are the machine's own (host name,
// DMI model and vendor, os-release, procfs, the power-supply class). Every
// function runs on the calling PHP thread and never waits for the main one.
#pragma once

#include "bridge_registry.h"

namespace ferro::DeviceFunctions {

class Vibrate : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class ToggleFlashlight : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class GetId : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class GetInfo : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class GetBatteryInfo : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

// The identifier GetId answers: from /etc/machine-id (or the D-Bus copy of
// it); without one, a random id made once and kept in Application Support.
std::string deviceIdentifier();

} // namespace ferro::DeviceFunctions
