// The start-up registration of every function PHP can call and of the root
// element types, in the fixed order the console shows. The app object calls
// registerBridgeFunctions once, on the main thread, before any PHP runtime
// boots.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "bridge_registry.h"

namespace ferro {

using BridgeFunctionMaker = std::shared_ptr<BridgeFunction> (*)();

// The maker of a function class: makeBridgeFunction<DeviceFunctions::Vibrate>.
template <typename T>
std::shared_ptr<BridgeFunction> makeBridgeFunction()
{
    return std::make_shared<T>();
}

struct BridgeFunctionEntry {
    const char *name;
    // Makes the function object; null while its function group is not
    // built yet, or not given (the name is then not registered).
    BridgeFunctionMaker make;
};

// The function groups of the toolkit part (device, system, dialogs and
// toasts, browser and sign-in) give their makers here at start-up, before
// registerBridgeFunctions (installToolkitBridgeFunctions does it for all of
// them). A name that is in neither table is ignored.
void setBridgeFunctionMaker(std::string_view name, BridgeFunctionMaker make);

// The 27 core functions, registered first.
const std::vector<BridgeFunctionEntry> &coreBridgeFunctions();
// The five registered last, after the renderers and the chrome.
const std::vector<BridgeFunctionEntry> &pluginBridgeFunctions();

// Registration steps that belong to the rendering and navigation code; each
// runs in its place in the order when set. They stay empty until that code
// exists.
struct RendererRegistrationSteps {
    // "ferro_root_stack", "ferro_root_tabs", and "bottom_bar" as an empty view.
    std::function<void()> registerRootRenderers;
    // The element renderers, in their own fixed order.
    std::function<void()> registerPluginRenderers;
    // The chrome hosts ("ferro-ui.drawer", "ferro-ui.floating-overlay") and
    // the chrome font hook.
    std::function<void()> registerFerroUIChrome;
};
RendererRegistrationSteps &rendererRegistrationSteps();

void registerBridgeFunctions();
// The last step of registerBridgeFunctions.
void registerPluginBridgeFunctions();

} // namespace ferro
