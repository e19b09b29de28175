/*
 * Sends named events with a JSON payload to PHP's element queue and, once a web view is attached,
 * to its page as well. Callers use 'send', which passes each event to whatever 'localSend' holds
 * at that moment: direct delivery at first, or, after useWebViewDelivery, a main-thread task that
 * runs the page script and then fills the queue.
 */
#include "laravel_bridge.h"

#include "bridge_registry.h"
#include "ferro_element_api.h"
#include "main_queue.h"

using json = nlohmann::json;

namespace ferro {

// Lengths are passed along with the pointers, so the texts need no terminating NUL. Only a result
// of 1 counts as sent.
bool sendFerroEvent(const std::string &name, const std::string &payloadJson)
{
    return frvn_send_ferro_event(name.data(), name.size(), payloadJson.data(), payloadJson.size()) == 1;
}

// The script raises a DOM event and posts the same object to the app; a failed post is only
// logged. "Saved" with {"id":1} gives d={event:"Saved",payload:{"id":1}}.
std::string pageEventScript(const std::string &event, const std::string &payloadJson)
{
    // ASCII-only JSON: a valid script literal whatever the text holds.
    const std::string name = json(event).dump(-1, ' ', true, json::error_handler_t::replace);
    // With exceptions off, bad JSON gives a discarded value, which is replaced by an empty object
    // so that the script stays valid.
    json payload = json::parse(payloadJson, nullptr, false);
    if (payload.is_discarded()) {
        payload = json::object();
    }
    const std::string body = payload.dump(-1, ' ', true, json::error_handler_t::replace);
    return "(function(){"
           "var d={event:" +
           name + ",payload:" + body +
           "};"
           "document.dispatchEvent(new CustomEvent(\"ferro-event\",{detail:d,bubbles:true}));"
           "fetch(\"/_ferro/api/events\",{method:\"POST\","
           "headers:{\"Content-Type\":\"application/json\",\"X-Requested-With\":\"XMLHttpRequest\"},"
           "body:JSON.stringify(d)})"
           ".then(function(r){console.log(\"ferro-event \"+d.event+\" posted: \"+r.status);})"
           ".catch(function(e){console.log(\"ferro-event \"+d.event+\" post failed: \"+e);});"
           "})();";
}

LaravelBridge &LaravelBridge::shared()
{
    static LaravelBridge *bridge = new LaravelBridge;
    return *bridge;
}

LaravelBridge::LaravelBridge()
{
    localSend = &LaravelBridge::defaultDelivery;
    send = [](const std::string &event, const json &payload) {
        // Looked up on each call, so a later change of localSend takes effect without touching
        // 'send'. The copy keeps the routine alive if it is replaced while running.
        Routine deliver = LaravelBridge::shared().localSend;
        if (deliver) {
            deliver(event, payload);
        }
    };
}

void LaravelBridge::defaultDelivery(const std::string &event, const json &payload)
{
    // A payload that is not an object, such as a list or null, is sent as {}.
    sendFerroEvent(event, jsonString(payload.is_object() ? payload : json::object()));
}

void LaravelBridge::useWebViewDelivery(std::weak_ptr<PageEventSink> page)
{
    // The weak pointer does not keep the page alive; it is locked only when the task runs. Event
    // and payload are copied, as the caller's may be gone by then.
    localSend = [page](const std::string &event, const json &payload) {
        MainQueue::async([page, event, payload] {
            std::optional<std::string> text = compactJSON(payload.is_object() ? payload : json::object());
            if (text) {
                if (auto sink = page.lock()) {
                    sink->runPageScript(pageEventScript(event, *text));
                }
            }
            // PHP's element queue gets every event, also when the page is
            // gone or the payload could not be written.
            sendFerroEvent(event, text.value_or("{}"));
        });
    };
}

} // namespace ferro
