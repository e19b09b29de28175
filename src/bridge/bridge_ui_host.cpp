/*
 * Answers where windows and toasts attach by asking an installed provider first and falling back
 * to GTK's own state only when none is set.
 */
#include "bridge_ui_host.h"

namespace ferro::BridgeUIHost {

namespace {

struct Providers {
    std::function<GtkWindow *()> window;
    std::function<GtkOverlay *()> overlay;
};

Providers &providers()
{
    static Providers *p = new Providers;
    return *p;
}

} // namespace

void setMainWindowProvider(std::function<GtkWindow *()> provider) { providers().window = std::move(provider); }

void setOverlayProvider(std::function<GtkOverlay *()> provider) { providers().overlay = std::move(provider); }

GtkWindow *mainWindow()
{
    if (providers().window) {
        // A provider's answer is final: a null from it is returned as it is, without trying the
        // active window.
        return providers().window();
    }
    GApplication *app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app)) {
        return gtk_application_get_active_window(GTK_APPLICATION(app));
    }
    return nullptr;
}

GtkOverlay *overlay()
{
    if (providers().overlay) {
        return providers().overlay();
    }
    GtkWindow *window = mainWindow();
    GtkWidget *child = window ? gtk_window_get_child(window) : nullptr;
    // A window whose direct child is another kind of widget gives null.
    return child && GTK_IS_OVERLAY(child) ? GTK_OVERLAY(child) : nullptr;
}

} // namespace ferro::BridgeUIHost
