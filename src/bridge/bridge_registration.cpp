/*
 * Fills the bridge registry at start-up from two fixed tables of names and makers. Toolkit code
 * first puts its makers into the tables and its renderer steps into the shared step object;
 * registerBridgeFunctions() then walks all of it in a set order. Makers and steps must be in place
 * before that call, because the registry gets the objects made at that moment and does not look at
 * the tables again.
 */
#include "bridge_registration.h"

#include "async_functions.h"
#include "file_functions.h"
#include "window_background.h"

namespace ferro {

namespace {

// Makes one object per entry and registers it in table order. An entry with a null maker is
// skipped, so its name stays unknown to the registry.
void registerAll(const std::vector<BridgeFunctionEntry> &entries)
{
    auto &registry = BridgeFunctionRegistry::shared();
    for (const auto &entry : entries) {
        if (entry.make) {
            registry.registerFunction(entry.name, entry.make());
        }
    }
}

// An unset step is passed over, as calling an empty std::function would throw.
void runStep(const std::function<void()> &step)
{
    if (step) {
        step();
    }
}

// A function group built elsewhere fills its entries here. The toolkit
// part's entries are null until it gives their makers.
std::vector<BridgeFunctionEntry> &coreTable()
{
    // Not const, because setBridgeFunctionMaker() writes into the entries. Their order here is the
    // order of registration.
    static std::vector<BridgeFunctionEntry> table = {
        {"AsyncTask.Dispatch", makeBridgeFunction<AsyncFunctions::Dispatch>},
        {"AsyncTask.Complete", makeBridgeFunction<AsyncFunctions::Complete>},
        {"Device.Vibrate", nullptr},
        {"Device.ToggleFlashlight", nullptr},
        {"Device.GetId", nullptr},
        {"Device.GetInfo", nullptr},
        {"Device.GetBatteryInfo", nullptr},
        {"System.OpenAppSettings", nullptr},
        {"System.GetAppearance", nullptr},
        {"UI.SetBackground", makeBridgeFunction<UIFunctions::SetBackground>},
        {"Dialog.Alert", nullptr},
        {"Dialog.Toast", nullptr},
        {"File.Move", makeBridgeFunction<FileFunctions::Move>},
        {"File.Copy", makeBridgeFunction<FileFunctions::Copy>},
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

std::vector<BridgeFunctionEntry> &pluginTable()
{
    static std::vector<BridgeFunctionEntry> table = {
        {"Browser.Open", nullptr},      {"Browser.OpenInApp", nullptr},      {"Browser.OpenAuth", nullptr},
        {"FerroUI.Theme.Set", nullptr}, {"FerroUI.Transition.Set", nullptr},
    };
    return table;
}

} // namespace

const std::vector<BridgeFunctionEntry> &coreBridgeFunctions() { return coreTable(); }

const std::vector<BridgeFunctionEntry> &pluginBridgeFunctions() { return pluginTable(); }

// Names are compared by content, and the search stops at the first match, core table first. Only
// the table changes: a maker given after registration has no effect until the table is registered
// again. Passing null takes the function out of the next registration.
void setBridgeFunctionMaker(std::string_view name, BridgeFunctionMaker make)
{
    for (auto *table : {&coreTable(), &pluginTable()}) {
        for (auto &entry : *table) {
            if (name == entry.name) {
                entry.make = make;
                return;
            }
        }
    }
}

// One shared object, handed out by reference so that other code can assign the steps it owns.
RendererRegistrationSteps &rendererRegistrationSteps()
{
    static RendererRegistrationSteps *steps = new RendererRegistrationSteps;
    return *steps;
}

// Core functions come first, then the renderers, then the chrome with the plugin functions. A
// second call would make new objects and replace the registered ones, since the registry keeps one
// per name.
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
    // The chrome goes first, so its hosts are registered before the plugin functions.
    runStep(rendererRegistrationSteps().registerFerroUIChrome);
    registerAll(pluginBridgeFunctions());
}

} // namespace ferro
