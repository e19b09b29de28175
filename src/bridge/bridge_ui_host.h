// Where the bridge's windows go: alerts, the in-app browser and the sign-in
// window are transient for the app's main window, and toasts are laid over
// its content in an overlay. The app window sets both providers when it is
// built; until then the application's active window stands in, with the
// overlay that is its direct child, if any. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace ferro::BridgeUIHost {

void setMainWindowProvider(std::function<GtkWindow *()> provider);
void setOverlayProvider(std::function<GtkOverlay *()> provider);

// None when the app shows no window.
GtkWindow *mainWindow();
GtkOverlay *overlay();

} // namespace ferro::BridgeUIHost
