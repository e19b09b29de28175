#include "appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ferro {

namespace {

constexpr const char *kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *kAppearanceNamespace = "org.freedesktop.appearance";

struct Watch {
    std::function<void(const std::string &)> changed;
    std::string last;
};

struct AppearanceState {
    std::optional<guint32> portalScheme; // 0 no preference, 1 dark, 2 light
    std::vector<std::unique_ptr<Watch>> watches;
    bool portalStarted = false;
};

AppearanceState &state()
{
    static AppearanceState *s = new AppearanceState;
    return *s;
}

std::string gtkColorScheme()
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

void notifyWatches()
{
    const std::string now = currentColorScheme();
    for (auto &watch : state().watches) {
        if (watch->last != now) {
            watch->last = now;
            watch->changed(now);
        }
    }
}

void rebaseWatches()
{
    const std::string now = currentColorScheme();
    for (auto &watch : state().watches) {
        watch->last = now;
    }
}

// The portal wraps the value in one or two variants depending on the call.
std::optional<guint32> schemeOf(GVariant *value)
{
    GVariant *inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant *next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<guint32> scheme;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        scheme = g_variant_get_uint32(inner);
    }
    g_variant_unref(inner);
    return scheme;
}

void startPortal()
{
    if (state().portalStarted) {
        return;
    }
    state().portalStarted = true;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        return; // no session bus: GTK's settings only
    }
    g_dbus_connection_signal_subscribe(
        bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearanceNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const char *, const char *, const char *, const char *, GVariant *parameters, gpointer) {
            const char *ns = nullptr, *key = nullptr;
            GVariant *value = nullptr;
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
                return;
            }
            g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
            if (std::string_view(key) == "color-scheme") {
                state().portalScheme = schemeOf(value);
                notifyWatches();
            }
            g_variant_unref(value);
        },
        nullptr, nullptr);
    g_dbus_connection_call(
        bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
        g_variant_new("(ss)", kAppearanceNamespace, "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer) {
            GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (!reply) {
                return; // no portal
            }
            GVariant *value = g_variant_get_child_value(reply, 0);
            state().portalScheme = schemeOf(value);
            g_variant_unref(value);
            g_variant_unref(reply);
            // The state at start, not a change.
            rebaseWatches();
        },
        nullptr);
    g_object_unref(bus);
}

} // namespace

std::string currentColorScheme()
{
    if (auto scheme = state().portalScheme; scheme && *scheme == 1) {
        return "dark";
    } else if (scheme && *scheme == 2) {
        return "light";
    }
    return gtkColorScheme();
}

void observeColorScheme(std::function<void(const std::string &scheme)> changed)
{
    static bool connected = false;
    if (GtkSettings *settings = gtk_settings_get_default(); settings && !connected) {
        connected = true;
        auto onNotify = +[](GObject *, GParamSpec *, gpointer) { notifyWatches(); };
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onNotify), nullptr);
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onNotify), nullptr);
    }
    state().watches.push_back(std::make_unique<Watch>(Watch{std::move(changed), currentColorScheme()}));
    startPortal();
}

} // namespace ferro
