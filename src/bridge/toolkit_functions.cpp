#include "toolkit_functions.h"

#include "bridge_registration.h"
#include "browser_functions.h"
#include "device_functions.h"
#include "dialog_functions.h"
#include "ferro_ui_functions.h"
#include "system_functions.h"

namespace ferro {

namespace {

template <typename T>
std::shared_ptr<BridgeFunction> make()
{
    return std::make_shared<T>();
}

} // namespace

void installToolkitBridgeFunctions()
{
    setBridgeFunctionMaker("Device.Vibrate", make<DeviceFunctions::Vibrate>);
    setBridgeFunctionMaker("Device.ToggleFlashlight", make<DeviceFunctions::ToggleFlashlight>);
    setBridgeFunctionMaker("Device.GetId", make<DeviceFunctions::GetId>);
    setBridgeFunctionMaker("Device.GetInfo", make<DeviceFunctions::GetInfo>);
    setBridgeFunctionMaker("Device.GetBatteryInfo", make<DeviceFunctions::GetBatteryInfo>);
    setBridgeFunctionMaker("System.OpenAppSettings", make<SystemFunctions::OpenAppSettings>);
    setBridgeFunctionMaker("System.GetAppearance", make<SystemFunctions::GetAppearance>);
    setBridgeFunctionMaker("Dialog.Alert", make<DialogFunctions::Alert>);
    setBridgeFunctionMaker("Dialog.Toast", make<DialogFunctions::Toast>);
    setBridgeFunctionMaker("Browser.Open", make<BrowserFunctions::Open>);
    setBridgeFunctionMaker("Browser.OpenInApp", make<BrowserFunctions::OpenInApp>);
    setBridgeFunctionMaker("Browser.OpenAuth", make<BrowserFunctions::OpenAuth>);
    setBridgeFunctionMaker("FerroUI.Theme.Set", make<FerroUIThemeFunctions::Set>);
    setBridgeFunctionMaker("FerroUI.Transition.Set", make<FerroUITransitionFunctions::Set>);
}

} // namespace ferro
