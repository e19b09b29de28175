// The app's event channel to the PHP application. Event sources (alert
// buttons, appearance changes, shakes) call send(); the current delivery
// routine (localSend) puts each event into the element event queue, where the
// PHP code of a platform screen receives it as a named event (type 20), and,
// once the web view exists, also into the page.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace ferro {

// Posts one named element event (type 20) with a JSON payload text. False
// when the event was not queued (no element region, queue full).
bool sendFerroEvent(const std::string &name, const std::string &payloadJson);

// The web view's side of an event: the host of the shared web view runs the
// given script in its page. Returns false when it has no web view now.
class PageEventSink {
public:
    virtual ~PageEventSink() = default;
    virtual bool runPageScript(const std::string &script) = 0;
};

// The script that hands an event to the page: the DOM event "ferro-event"
// with the detail {event, payload}, and a POST of the same object to
// "/_ferro/api/events" whose answer is logged to the page console. Both
// values enter the script as JSON, never as spliced text.
std::string pageEventScript(const std::string &event, const std::string &payloadJson);

class LaravelBridge {
public:
    // Both take the event name and the payload object (null members are
    // written as null).
    using Routine = std::function<void(const std::string &event, const nlohmann::json &payload)>;

    static LaravelBridge &shared();

    // What event sources call. It looks localSend up at each call. Main
    // thread only, as localSend.
    Routine send;
    // The routine that really delivers; starts as defaultDelivery.
    Routine localSend;

    // Writes the payload ("{}" when it cannot be written) and posts the
    // named element event, on the calling thread.
    static void defaultDelivery(const std::string &event, const nlohmann::json &payload);

    // Called by the web view host when the shared web view is created:
    // from then on each event is delivered in a main-queue task of its own,
    // to the page while 'page' is alive and has a web view, and always to
    // the element event queue (with "{}" when the payload cannot be
    // written), so no event is lost when the page is gone.
    void useWebViewDelivery(std::weak_ptr<PageEventSink> page);

private:
    LaravelBridge();
};

} // namespace ferro
