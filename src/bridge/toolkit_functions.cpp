/*
 * Enters this part's bridge functions in the registration table, one maker for each name.
 * makeBridgeFunction is passed uncalled, as an instantiation for the class that answers, so this
 * step only fills the table.
 */
#include "toolkit_functions.h"

#include "bridge_registration.h"
#include "browser_functions.h"
#include "device_functions.h"
#include "dialog_functions.h"
#include "ferro_ui_functions.h"
#include "system_functions.h"

namespace ferro {

void installToolkitBridgeFunctions()
{
    // The text is the name the function is known by, and nothing ties it to the class at compile
    // time: a class can be renamed freely, while a changed text changes the name callers must use.
    setBridgeFunctionMaker("Device.Vibrate", makeBridgeFunction<DeviceFunctions::Vibrate>);
    setBridgeFunctionMaker("Device.ToggleFlashlight", makeBridgeFunction<DeviceFunctions::ToggleFlashlight>);
    setBridgeFunctionMaker("Device.GetId", makeBridgeFunction<DeviceFunctions::GetId>);
    setBridgeFunctionMaker("Device.GetInfo", makeBridgeFunction<DeviceFunctions::GetInfo>);
    setBridgeFunctionMaker("Device.GetBatteryInfo", makeBridgeFunction<DeviceFunctions::GetBatteryInfo>);
    setBridgeFunctionMaker("System.OpenAppSettings", makeBridgeFunction<SystemFunctions::OpenAppSettings>);
    setBridgeFunctionMaker("System.GetAppearance", makeBridgeFunction<SystemFunctions::GetAppearance>);
    setBridgeFunctionMaker("Dialog.Alert", makeBridgeFunction<DialogFunctions::Alert>);
    setBridgeFunctionMaker("Dialog.Toast", makeBridgeFunction<DialogFunctions::Toast>);
    setBridgeFunctionMaker("Browser.Open", makeBridgeFunction<BrowserFunctions::Open>);
    setBridgeFunctionMaker("Browser.OpenInApp", makeBridgeFunction<BrowserFunctions::OpenInApp>);
    setBridgeFunctionMaker("Browser.OpenAuth", makeBridgeFunction<BrowserFunctions::OpenAuth>);
    // Both classes here are called Set; only the namespace tells theme from transition.
    setBridgeFunctionMaker("FerroUI.Theme.Set", makeBridgeFunction<FerroUIThemeFunctions::Set>);
    setBridgeFunctionMaker("FerroUI.Transition.Set", makeBridgeFunction<FerroUITransitionFunctions::Set>);
}

} // namespace ferro
