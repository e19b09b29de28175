// The thirteen "Perf." bridge functions through which PHP drives the
// measurement tools. None fails: a call always answers its result object.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "bridge_registry.h"
#include "element_services.h"

namespace ferro::PerfFunctions {

// The shared parameter rules: a boolean only when it is a JSON boolean; a
// number (truncated toward zero) only when it is a JSON number; a text
// only when it is a JSON string.
bool boolParam(const nlohmann::json &parameters, const char *key, bool fallback);
std::optional<std::int64_t> numberParam(const nlohmann::json &parameters, const char *key);

#define FERRO_PERF_FUNCTION(Name)                                          \
    class Name : public BridgeFunction {                                   \
    public:                                                                \
        nlohmann::json execute(const nlohmann::json &parameters) override; \
    };
FERRO_PERF_FUNCTION(Enable)
FERRO_PERF_FUNCTION(Disable)
FERRO_PERF_FUNCTION(Reset)
FERRO_PERF_FUNCTION(Export)
FERRO_PERF_FUNCTION(Summary)
FERRO_PERF_FUNCTION(StartCaptureWindow)
FERRO_PERF_FUNCTION(StopCaptureWindow)
FERRO_PERF_FUNCTION(SimulatePress)
FERRO_PERF_FUNCTION(SimulateTextChange)
FERRO_PERF_FUNCTION(SimulateToggle)
FERRO_PERF_FUNCTION(SetDiffEnabled)
FERRO_PERF_FUNCTION(SetFpsOverlayEnabled)
FERRO_PERF_FUNCTION(Memory)
#undef FERRO_PERF_FUNCTION

// Gives the bridge's table the makers of the thirteen names. Before the
// bridge functions are registered.
void install();
// Points the element bridge's interaction hooks at the shared tracker.
void installInteractionHooks(ElementServices &services);

} // namespace ferro::PerfFunctions
