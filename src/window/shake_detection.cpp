/*
 * Passes a shake on as one event through the shared bridge, keeping no state.
 */
#include "shake_detection.h"

#include <nlohmann/json.hpp>

#include "laravel_bridge.h"

namespace ferro {

void shakeDetected()
{
    LaravelBridge &bridge = LaravelBridge::shared();
    if (bridge.send) {
        bridge.send(kShakeDetectedEvent, nlohmann::json::object());
    }
}

} // namespace ferro
