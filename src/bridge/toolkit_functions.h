// The toolkit part's function groups in the registration table: device,
// system, dialogs and toasts, browser and sign-in, theme and screen
// transition. The app calls
// installToolkitBridgeFunctions once, on the main thread, before
// registerBridgeFunctions.
#pragma once

namespace ferro {

void installToolkitBridgeFunctions();

} // namespace ferro
