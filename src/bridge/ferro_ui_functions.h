// "FerroUI.Theme.Set" hands a theme object to the main thread and answers at
// once; "FerroUI.Transition.Set" records the transition of the next screen
// swap on the main thread (with Reduce Motion, GTK's animations switched
// off, anything but "none" becomes "fade"). It waits at most 2 s for the
// main thread, which may itself be waiting on PHP: past that it answers
// anyway and the transition is recorded as soon as the main thread is free.
#pragma once

#include <functional>

#include "bridge_registry.h"

namespace ferro {

namespace FerroUIThemeFunctions {

// What applies a theme object on the main thread (the renderer's theme);
// the app sets it at start-up. Unset, a theme goes nowhere.
void setThemeApplier(std::function<void(const nlohmann::json &theme)> applier);

class Set : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

} // namespace FerroUIThemeFunctions

namespace FerroUITransitionFunctions {

class Set : public BridgeFunction {
public:
    nlohmann::json execute(const nlohmann::json &parameters) override;
};

} // namespace FerroUITransitionFunctions

} // namespace ferro
