#include "appearance.h"

#include <gtk/gtk.h>

#include <memory>
#include <string_view>

namespace ferro {

std::string currentColorScheme()
{
    GtkSettings *settings = gtk_settings_get_default();
    if (!settings) {
        return "light";
    }
    gboolean preferDark = FALSE;
    char *theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme, nullptr);
    std::string_view name = theme ? theme : "";
    const bool darkTheme = name.ends_with("-dark") || name.ends_with(":dark");
    g_free(theme);
    return preferDark || darkTheme ? "dark" : "light";
}

void observeColorScheme(std::function<void(const std::string &scheme)> changed)
{
    GtkSettings *settings = gtk_settings_get_default();
    if (!settings) {
        return;
    }
    struct Watch {
        std::function<void(const std::string &)> changed;
        std::string last;
    };
    auto *watch = new Watch{std::move(changed), currentColorScheme()};
    auto onNotify = +[](GObject *, GParamSpec *, gpointer data) {
        auto *w = static_cast<Watch *>(data);
        std::string now = currentColorScheme();
        if (now != w->last) {
            w->last = now;
            w->changed(now);
        }
    };
    // The watch lives as long as the settings object (the display).
    g_signal_connect_data(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onNotify), watch,
                          [](gpointer data, GClosure *) { delete static_cast<Watch *>(data); }, GConnectFlags(0));
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onNotify), watch);
}

} // namespace ferro
