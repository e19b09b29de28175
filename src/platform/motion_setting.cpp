/*
 * Reads the setting afresh on each call, so a change made while the app runs shows at the next
 * one.
 */
#include "motion_setting.h"

#include <gtk/gtk.h>

namespace ferro {

bool animationsOn(GtkWidget *widget)
{
    GtkSettings *settings = widget ? gtk_widget_get_settings(widget) : gtk_settings_get_default();
    if (!settings) {
        return true;
    }
    gboolean on = TRUE;
    g_object_get(settings, "gtk-enable-animations", &on, nullptr);
    return on;
}

} // namespace ferro
