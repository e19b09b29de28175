/*
 * Bridge functions through which PHP starts asynchronous tasks and sends events back to the
 * screen. Each checks its one required parameter, turns an optional payload object into JSON text
 * and passes the rest on. Time-outs of the pool take the same sendFerroEvent() route as
 * completions once installTimeoutDelivery() has run.
 */
#include "async_functions.h"

#include "async_executor.h"
#include "laravel_bridge.h"

using json = nlohmann::json;

namespace ferro::AsyncFunctions {

namespace {
json failure(const char *error) { return json{{"success", false}, {"error", error}}; }
} // namespace

json Dispatch::execute(const json &parameters)
{
    // A number given as id counts as missing, since only a JSON string is accepted.
    std::optional<std::string> id = BridgeParams::string(parameters, "id");
    if (!id) {
        return failure("missing id");
    }
    // Without a numeric timeout the pool is given 0. Fractions are cut off, so 2.9 becomes 2.
    std::optional<double> timeout = BridgeParams::number(parameters, "timeout");
    std::optional<std::string> timeoutEvent = BridgeParams::string(parameters, "timeoutEvent");
    std::optional<std::string> timeoutPayload;
    if (const json *payload = BridgeParams::object(parameters, "timeoutPayload")) {
        timeoutPayload = jsonString(*payload);
    }
    // The pool refuses ids that could add options to its command line.
    bool accepted = AsyncTaskExecutor::shared().dispatch(*id, timeout ? BridgeParams::truncatedInt(*timeout) : 0,
                                                         timeoutEvent, timeoutPayload);
    return accepted ? json{{"success", true}} : failure("task not accepted");
}

json Complete::execute(const json &parameters)
{
    std::optional<std::string> event = BridgeParams::string(parameters, "event");
    if (!event) {
        return failure("missing event");
    }
    const json *payload = BridgeParams::object(parameters, "payload");
    // A payload that is absent or not an object is sent as an empty object, so the event still
    // goes out.
    sendFerroEvent(*event, payload ? jsonString(*payload) : std::string("{}"));
    return json{{"success", true}};
}

void installTimeoutDelivery()
{
    AsyncTaskExecutor::shared().setEventSink(
        [](const std::string &event, const std::string &payloadJson) { sendFerroEvent(event, payloadJson); });
}

} // namespace ferro::AsyncFunctions
