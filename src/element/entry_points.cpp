// The C entry points the extension calls (ferro_app_entry.h); they replace
// the extension's weak defaults.
#include "address_text.h"
#include "console_log.h"
#include "element_bridge.h"
#include "ferro_app_entry.h"

extern "C" void FerroElement_RegisterRegion(void *region)
{
    if (!region) {
        ferro::consoleLog("FerroElement_RegisterRegion called with nil region");
        return;
    }
    ferro::consoleLog("FerroElement_RegisterRegion: region at " + ferro::addressText(region));
    ferro::FerroElementBridge::registerRegion(region);
}

extern "C" void FerroElement_UnregisterRegion(void)
{
    ferro::consoleLog("FerroElement_UnregisterRegion: region released");
    ferro::FerroElementBridge::unregisterRegion();
}

extern "C" void FerroElement_PostTreeUpdate(void) { ferro::FerroElementBridge::postTreeUpdateFromRegion(); }

// The older UI region: the app has no reader for it and only notes it.
extern "C" void FerroUI_RegisterRegion(void *region)
{
    if (!region) {
        ferro::consoleLog("FerroUI_RegisterRegion called with nil region");
        return;
    }
    ferro::consoleLog("FerroUI_RegisterRegion: region at " + ferro::addressText(region));
}

extern "C" void FerroUI_UnregisterRegion(void) { ferro::consoleLog("FerroUI_UnregisterRegion: region released"); }
