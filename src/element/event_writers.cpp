// FerroElementBridge's event writers: each event type through the
// extension's writer for it, from any thread. Press-like events also start
// the interaction-latency probe. Events the extension did not queue are
// counted.
#include <atomic>

#include "element_bridge.h"
#include "element_services.h"
#include "ferro_element_api.h"

namespace ferro {

namespace {

// Process-wide and starting at zero; nothing here resets it. Relaxed increments are enough because
// no other data is published through the count.
std::atomic<uint64_t> g_lostEvents{0};

// Turns the extension's int result into the bool the senders return: 0 means not queued and adds
// one to the lost count, any other value gives true.
bool countPost(int queued)
{
    if (!queued) g_lostEvents.fetch_add(1, std::memory_order_relaxed);
    return queued != 0;
}

// Press, long press, text change and toggle call this before posting, so the interaction begins
// ahead of its event and is noted even when that event is then lost.
void noteInteraction(uint32_t callbackId, std::string_view type)
{
    // The shared pointer held here keeps the callback alive through the call, even if another
    // thread installs a new set meanwhile.
    auto services = elementServices();
    if (services->onInteractionStart) services->onInteractionStart(callbackId, type);
}

} // namespace

bool FerroElementBridge::sendPressEvent(uint32_t callbackId, uint32_t nodeId)
{
    noteInteraction(callbackId, "press");
    return countPost(frvn_send_press_event(callbackId, nodeId));
}

bool FerroElementBridge::sendLongPressEvent(uint32_t callbackId, uint32_t nodeId)
{
    noteInteraction(callbackId, "long_press");
    return countPost(frvn_send_long_press_event(callbackId, nodeId));
}

bool FerroElementBridge::sendTextChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view text)
{
    noteInteraction(callbackId, "text_change");
    // Text goes out as pointer and length because a string_view need not end in a zero byte; the
    // other text-carrying events below do the same.
    return countPost(frvn_send_text_change_event(callbackId, nodeId, text.data(), text.size()));
}

bool FerroElementBridge::sendToggleChangeEvent(uint32_t callbackId, uint32_t nodeId, bool value)
{
    noteInteraction(callbackId, "toggle_change");
    return countPost(frvn_send_toggle_change_event(callbackId, nodeId, value ? 1 : 0));
}

// From here on the senders post straight to the extension without noting an interaction.
bool FerroElementBridge::sendSubmitEvent(uint32_t callbackId, uint32_t nodeId, std::string_view text)
{
    return countPost(frvn_send_submit_event(callbackId, nodeId, text.data(), text.size()));
}

bool FerroElementBridge::sendSliderChangeEvent(uint32_t callbackId, uint32_t nodeId, float value)
{
    return countPost(frvn_send_slider_change_event(callbackId, nodeId, value));
}

bool FerroElementBridge::sendCheckboxChangeEvent(uint32_t callbackId, uint32_t nodeId, bool value)
{
    return countPost(frvn_send_checkbox_change_event(callbackId, nodeId, value ? 1 : 0));
}

bool FerroElementBridge::sendRadioChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view value)
{
    return countPost(frvn_send_radio_change_event(callbackId, nodeId, value.data(), value.size()));
}

bool FerroElementBridge::sendSelectChangeEvent(uint32_t callbackId, uint32_t nodeId, std::string_view value)
{
    return countPost(frvn_send_select_change_event(callbackId, nodeId, value.data(), value.size()));
}

bool FerroElementBridge::sendTabChangeEvent(uint32_t callbackId, uint32_t nodeId, uint16_t index)
{
    return countPost(frvn_send_tab_change_event(callbackId, nodeId, index));
}

bool FerroElementBridge::sendSheetDismissEvent(uint32_t callbackId, uint32_t nodeId)
{
    return countPost(frvn_send_sheet_dismiss_event(callbackId, nodeId));
}

bool FerroElementBridge::sendSystemBackEvent() { return countPost(frvn_send_system_back_event()); }

bool FerroElementBridge::sendHotReloadEvent() { return countPost(frvn_send_hot_reload_event()); }

// Both texts carry their own length; the JSON is passed through as given, without being parsed or
// checked here.
bool FerroElementBridge::sendFerroEvent(std::string_view name, std::string_view json)
{
    return countPost(frvn_send_ferro_event(name.data(), name.size(), json.data(), json.size()));
}

// A snapshot: senders on other threads may raise the count right after it is read.
uint64_t FerroElementBridge::lostEventCount() { return g_lostEvents.load(); }

} // namespace ferro
