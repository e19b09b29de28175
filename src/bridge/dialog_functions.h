// "Dialog.Alert": a modal window over the app window with a title, a message
// and one button per entry; each tap goes out through the event channel.
// Escape and the window's close button count as the cancel button's tap
// when the alert has one; an alert without one cannot be closed that way.
// "Dialog.Toast" goes to the toast presenter. Both answer PHP at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge_registry.h"

typedef struct _GtkWindow GtkWindow;

namespace ferro::DialogFunctions {

inline constexpr const char *kButtonPressedEvent = "Ferro\\Mobile\\Events\\Alert\\ButtonPressed";

enum class ButtonStyle { normal, cancel, destructive };

struct AlertButton {
    std::string label;
    ButtonStyle style;
};

struct AlertRequest {
    std::optional<std::string> title, message, id;
    std::string event = kButtonPressedEvent;
    std::vector<AlertButton> buttons; // never empty
};

// The alert's parameters read leniently: texts and objects with a text
// "label" give buttons; the first "cancel" is the cancel button, later ones
// are plain; no button gives "OK".
AlertRequest readAlert(const nlohmann::json &parameters);

// The tap payload: index, label, and id when the alert had one.
nlohmann::json tapPayload(const AlertRequest &alert, std::size_t index);

// Called on the main thread with each alert window once it is shown.
void setAlertShownHookForTesting(std::function<void(GtkWindow *alert)> hook);

class Alert : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

class Toast : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

} // namespace ferro::DialogFunctions
