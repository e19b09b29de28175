// "AsyncTask.Dispatch" hands a task id to the asynchronous PHP pool, with an
// optional watchdog event; "AsyncTask.Complete" posts a named event for the
// PHP code of the screen. Both report failures as "success": false.
#pragma once

#include "bridge_registry.h"

namespace ferro::AsyncFunctions {

class Dispatch : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class Complete : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

// Makes the pool's time-out events named element events.
void installTimeoutDelivery();

} // namespace ferro::AsyncFunctions
