#include "bridge_registration.h"

#include "async_functions.h"
#include "browser_functions.h"
#include "device_functions.h"
#include "dialog_functions.h"
#include "file_functions.h"
#include "system_functions.h"
#include "window_background.h"

namespace ferro {

namespace {

template <typename T>
std::shared_ptr<BridgeFunction> make()
{
    return std::make_shared<T>();
}

void registerAll(const std::vector<BridgeFunctionEntry> &entries)
{
    auto &registry = BridgeFunctionRegistry::shared();
    for (const auto &entry : entries) {
        if (entry.make) {
            registry.registerFunction(entry.name, entry.make());
        }
    }
}

void runStep(const std::function<void()> &step)
{
    if (step) {
        step();
    }
}

} // namespace

// A function group built elsewhere fills its entries here.
const std::vector<BridgeFunctionEntry> &coreBridgeFunctions()
{
    static const std::vector<BridgeFunctionEntry> table = {
        {"AsyncTask.Dispatch", make<AsyncFunctions::Dispatch>},
        {"AsyncTask.Complete", make<AsyncFunctions::Complete>},
        {"Device.Vibrate", make<DeviceFunctions::Vibrate>},
        {"Device.ToggleFlashlight", make<DeviceFunctions::ToggleFlashlight>},
        {"Device.GetId", make<DeviceFunctions::GetId>},
        {"Device.GetInfo", make<DeviceFunctions::GetInfo>},
        {"Device.GetBatteryInfo", make<DeviceFunctions::GetBatteryInfo>},
        {"System.OpenAppSettings", make<SystemFunctions::OpenAppSettings>},
        {"System.GetAppearance", make<SystemFunctions::GetAppearance>},
        {"UI.SetBackground", make<UIFunctions::SetBackground>},
        {"Dialog.Alert", make<DialogFunctions::Alert>},
        {"Dialog.Toast", make<DialogFunctions::Toast>},
        {"File.Move", make<FileFunctions::Move>},
        {"File.Copy", make<FileFunctions::Copy>},
        {"Perf.Enable", nullptr},
        {"Perf.Disable", nullptr},
        {"Perf.Reset", nullptr},
        {"Perf.Export", nullptr},
        {"Perf.Summary", nullptr},
        {"Perf.StartCaptureWindow", nullptr},
        {"Perf.StopCaptureWindow", nullptr},
        {"Perf.SimulatePress", nullptr},
        {"Perf.SimulateTextChange", nullptr},
        {"Perf.SimulateToggle", nullptr},
        {"Perf.SetDiffEnabled", nullptr},
        {"Perf.SetFpsOverlayEnabled", nullptr},
        {"Perf.Memory", nullptr},
    };
    return table;
}

const std::vector<BridgeFunctionEntry> &pluginBridgeFunctions()
{
    static const std::vector<BridgeFunctionEntry> table = {
        {"Browser.Open", make<BrowserFunctions::Open>},
        {"Browser.OpenInApp", make<BrowserFunctions::OpenInApp>},
        {"Browser.OpenAuth", make<BrowserFunctions::OpenAuth>},
        {"FerroUI.Theme.Set", nullptr},
        {"FerroUI.Transition.Set", nullptr},
    };
    return table;
}

RendererRegistrationSteps &rendererRegistrationSteps()
{
    static RendererRegistrationSteps *steps = new RendererRegistrationSteps;
    return *steps;
}

void registerBridgeFunctions()
{
    registerAll(coreBridgeFunctions());
    // The pool's time-outs travel as named element events.
    AsyncFunctions::installTimeoutDelivery();
    runStep(rendererRegistrationSteps().registerRootRenderers);
    runStep(rendererRegistrationSteps().registerPluginRenderers);
    registerPluginBridgeFunctions();
}

void registerPluginBridgeFunctions()
{
    runStep(rendererRegistrationSteps().registerFerroUIChrome);
    registerAll(pluginBridgeFunctions());
}

} // namespace ferro
