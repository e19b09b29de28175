/*
 * Makes the performance trackers available to bridge calls that take and return JSON. install ties
 * the Perf names to their function types; execute reads its parameters, acts on the shared
 * trackers and answers with an object that holds "success". Traffic the other way goes through
 * installInteractionHooks, which passes element events to the interaction tracker. Interactions
 * are recorded only once those hooks are in place and the tracker has been enabled.
 */
#include "perf_functions.h"

#include <cmath>
#include <limits>

#include "bridge_registration.h"
#include "console_log.h"
#include "element_bridge.h"
#include "frame_tracker.h"
#include "interaction_tracker.h"
#include "main_queue.h"
#include "perf_export.h"

namespace ferro::PerfFunctions {

using nlohmann::json;

// A value of another type counts as absent: 1 or "true" yields the fallback, not true.
bool boolParam(const json &parameters, const char *key, bool fallback)
{
    const auto found = parameters.find(key);
    return found != parameters.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// Empty for a missing key or a value that is not a number, including digits in a string such as
// "12".
std::optional<std::int64_t> numberParam(const json &parameters, const char *key)
{
    const auto found = parameters.find(key);
    if (found == parameters.end() || !found->is_number()) {
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        return found->is_number_unsigned() ? std::int64_t(found->get<std::uint64_t>()) : found->get<std::int64_t>();
    }
    // A fraction is cut toward zero; a value beyond 64 bits is no usable id.
    const double value = std::trunc(found->get<double>());
    // Written as a negated range test so that NaN fails as well. The bounds lie just inside the
    // 64-bit limits, because converting a double outside them is undefined. Thus 1e19 is rejected
    // and -3.9 becomes -3.
    if (!(value >= -9.2e18 && value <= 9.2e18)) {
        return std::nullopt;
    }
    return std::int64_t(value);
}

namespace {

// A missing text and an empty one give the same result.
std::string textParam(const json &parameters, const char *key)
{
    const auto found = parameters.find(key);
    return found != parameters.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only queues the change, so the caller may return before the frame tracker has switched.
void setFrameTracker(bool enabled)
{
    MainQueue::async([enabled] { FrameTracker::shared().setEnabled(enabled); });
}

// Keeps the value modulo 2^32: 4294967301 becomes 5 and -1 becomes 4294967295.
uint32_t low32(std::int64_t id) { return uint32_t(std::uint64_t(id)); }

} // namespace

// Starts a fresh run: calling it again discards earlier measurements. The reset leaves the enabled
// and log settings as just set, but drops a start recorded between the two calls.
json Enable::execute(const json &parameters)
{
    const bool log = boolParam(parameters, "log", false);
    setFrameTracker(true);
    InteractionTracker::shared().setEnabled(true, log);
    InteractionTracker::shared().reset();
    return {{"success", true}, {"enabled", true}};
}

// Measurements survive, so Perf.Export still works afterwards. The frame tracker is left as it is.
json Disable::execute(const json &)
{
    InteractionTracker::shared().setEnabled(false, false);
    return {{"success", true}, {"enabled", false}};
}

json Reset::execute(const json &)
{
    InteractionTracker::shared().reset();
    return {{"success", true}};
}

// "data" holds the report as JSON text inside a string, so the receiver has to parse it a second
// time.
json Export::execute(const json &) { return {{"success", true}, {"data", PerfExport::buildExportJson()}}; }

json Summary::execute(const json &)
{
    // One write: the report spans many lines and must not interleave.
    consoleLog("PERF SUMMARY: " + PerfExport::buildExportJson());
    return {{"success", true}};
}

json StartCaptureWindow::execute(const json &)
{
    InteractionTracker::shared().startCaptureWindow();
    return {{"success", true}};
}

json StopCaptureWindow::execute(const json &)
{
    // Closing the window keeps its frames in the tracker, where the report then reads them. They
    // stay until the next window starts or a reset.
    InteractionTracker::shared().stopCaptureWindow();
    return {{"success", true}, {"data", PerfExport::buildCaptureWindowJson()}};
}

// callback_id is required, while a missing or unusable node_id becomes 0. Success means that the
// event was passed to the bridge, not that an answer came back.
json SimulatePress::execute(const json &parameters)
{
    const auto callbackId = numberParam(parameters, "callback_id");
    if (!callbackId) {
        return {{"success", false}};
    }
    FerroElementBridge::sendPressEvent(low32(*callbackId), low32(numberParam(parameters, "node_id").value_or(0)));
    return {{"success", true}};
}

json SimulateTextChange::execute(const json &parameters)
{
    const auto callbackId = numberParam(parameters, "callback_id");
    if (!callbackId) {
        return {{"success", false}};
    }
    FerroElementBridge::sendTextChangeEvent(low32(*callbackId), low32(numberParam(parameters, "node_id").value_or(0)),
                                            textParam(parameters, "text"));
    return {{"success", true}};
}

json SimulateToggle::execute(const json &parameters)
{
    const auto callbackId = numberParam(parameters, "callback_id");
    if (!callbackId) {
        return {{"success", false}};
    }
    FerroElementBridge::sendToggleChangeEvent(low32(*callbackId), low32(numberParam(parameters, "node_id").value_or(0)),
                                              boolParam(parameters, "value", false));
    return {{"success", true}};
}

// Changes no state: it returns the requested flag, true by default, together with the note.
json SetDiffEnabled::execute(const json &parameters)
{
    return {{"success", true},
            {"diff_enabled", boolParam(parameters, "enabled", true)},
            {"platform_note", "iOS uses SwiftUI's built-in diff"}};
}

json SetFpsOverlayEnabled::execute(const json &parameters)
{
    const bool enabled = boolParam(parameters, "enabled", false);
    // The same switch that Enable uses, so turning the overlay off also turns off the frame
    // tracking Enable started.
    setFrameTracker(enabled);
    return {{"success", true}, {"fps_overlay_enabled", enabled}};
}

json Memory::execute(const json &parameters)
{
    // Must come before ensureBaseline, which then takes a new baseline within this call.
    if (boolParam(parameters, "reset_baseline", false)) {
        MemoryProbe::resetBaseline();
    }
    const std::int64_t baseline = MemoryProbe::ensureBaseline();
    const std::int64_t resident = MemoryProbe::currentResidentBytes();
    // The delta is negative when memory has shrunk: a baseline of 50000000 and a reading of
    // 42000000 give -8000000. Just after a reset it may differ from 0, as baseline and current
    // size are separate readings.
    return {{"success", true},
            {"resident_bytes", resident},
            {"baseline_bytes", baseline},
            {"delta_bytes", resident - baseline}};
}

void install()
{
    setBridgeFunctionMaker("Perf.Enable", makeBridgeFunction<Enable>);
    setBridgeFunctionMaker("Perf.Disable", makeBridgeFunction<Disable>);
    setBridgeFunctionMaker("Perf.Reset", makeBridgeFunction<Reset>);
    setBridgeFunctionMaker("Perf.Export", makeBridgeFunction<Export>);
    setBridgeFunctionMaker("Perf.Summary", makeBridgeFunction<Summary>);
    setBridgeFunctionMaker("Perf.StartCaptureWindow", makeBridgeFunction<StartCaptureWindow>);
    setBridgeFunctionMaker("Perf.StopCaptureWindow", makeBridgeFunction<StopCaptureWindow>);
    setBridgeFunctionMaker("Perf.SimulatePress", makeBridgeFunction<SimulatePress>);
    setBridgeFunctionMaker("Perf.SimulateTextChange", makeBridgeFunction<SimulateTextChange>);
    setBridgeFunctionMaker("Perf.SimulateToggle", makeBridgeFunction<SimulateToggle>);
    setBridgeFunctionMaker("Perf.SetDiffEnabled", makeBridgeFunction<SetDiffEnabled>);
    setBridgeFunctionMaker("Perf.SetFpsOverlayEnabled", makeBridgeFunction<SetFpsOverlayEnabled>);
    setBridgeFunctionMaker("Perf.Memory", makeBridgeFunction<Memory>);
}

// The lambdas capture nothing and look up the shared tracker on each call, so they hold no
// reference that could dangle. onFrameDrawn is not among these hooks; interactions stay pending
// until it is called from elsewhere.
void installInteractionHooks(ElementServices &services)
{
    services.onInteractionStart = [](uint32_t callbackId, std::string_view type) {
        InteractionTracker::shared().onInteractionStart(callbackId, type);
    };
    services.onTreeUpdateReceived = [] { InteractionTracker::shared().onTreeUpdateReceived(); };
    services.onTreePostedToMain = [] { InteractionTracker::shared().onTreePostedToMain(); };
}

} // namespace ferro::PerfFunctions
