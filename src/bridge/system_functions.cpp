#include "system_functions.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

#include "console_log.h"
#include "main_queue.h"

using json = nlohmann::json;

namespace ferro {

namespace {

constexpr const char *kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char *kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char *kInterfaceSchema = "org.gnome.desktop.interface";

// The desktop interface settings when this system has their schema with the
// colour-scheme key (Debian 12's does).
GSettings *interfaceSettings()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source) {
        return nullptr;
    }
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
    if (!schema) {
        return nullptr;
    }
    const bool hasKey = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    return hasKey ? g_settings_new(kInterfaceSchema) : nullptr;
}

// "dark", "light", or none for "default".
std::optional<bool> settingsPrefersDark(GSettings *settings)
{
    if (!settings) {
        return std::nullopt;
    }
    gchar *value = g_settings_get_string(settings, "color-scheme");
    std::optional<bool> dark;
    if (std::string_view(value) == "prefer-dark") {
        dark = true;
    } else if (std::string_view(value) == "prefer-light") {
        dark = false;
    }
    g_free(value);
    return dark;
}

bool gtkPrefersDark()
{
    if (!gtk_is_initialized()) {
        return false;
    }
    GtkSettings *settings = gtk_settings_get_default();
    if (!settings) {
        return false;
    }
    gboolean preferDark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
    return preferDark;
}

// The portal wraps the value in one or two variants depending on the call.
std::optional<unsigned> portalValue(GVariant *value)
{
    GVariant *inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant *next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<unsigned> scheme;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        scheme = g_variant_get_uint32(inner);
    }
    g_variant_unref(inner);
    return scheme;
}

// Asking for the session bus without one would try to start one through
// X11; only a bus that is there is used.
bool sessionBusPresent()
{
    if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return true;
    }
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

} // namespace

AppearanceMonitor &AppearanceMonitor::shared()
{
    static AppearanceMonitor *monitor = new AppearanceMonitor;
    return *monitor;
}

std::string AppearanceMonitor::readWithoutPortal()
{
    GSettings *settings = interfaceSettings();
    std::optional<bool> dark = settingsPrefersDark(settings);
    if (settings) {
        g_object_unref(settings);
    }
    return dark.value_or(false) ? "dark" : "light";
}

void AppearanceMonitor::refresh()
{
    bool dark;
    if (portalScheme_ == 1u || portalScheme_ == 2u) {
        dark = *portalScheme_ == 1u;
    } else if (auto fromSettings = settingsPrefersDark(static_cast<GSettings *>(settings_))) {
        dark = *fromSettings;
    } else {
        dark = gtkPrefersDark();
    }
    const bool before = dark_.exchange(dark);
    if (before != dark && started_.load()) {
        const std::string scheme = dark ? "dark" : "light";
        for (auto &observer : observers_) {
            observer(scheme);
        }
    }
}

void AppearanceMonitor::observe(std::function<void(const std::string &scheme)> changed)
{
    observers_.push_back(std::move(changed));
}

void AppearanceMonitor::portalAnswered(std::optional<unsigned> scheme)
{
    portalScheme_ = scheme;
    refresh();
}

void AppearanceMonitor::start()
{
    if (started_.load()) {
        return;
    }
    settings_ = interfaceSettings();
    if (settings_) {
        g_signal_connect(settings_, "changed::color-scheme",
                         G_CALLBACK(+[](GSettings *, const char *, gpointer) { AppearanceMonitor::shared().refresh(); }),
                         nullptr);
        // A GSettings object reports changes only after a first read.
        settingsPrefersDark(static_cast<GSettings *>(settings_));
    }
    if (gtk_is_initialized()) {
        if (GtkSettings *gtkSettings = gtk_settings_get_default()) {
            g_signal_connect(gtkSettings, "notify::gtk-application-prefer-dark-theme",
                             G_CALLBACK(+[](GObject *, GParamSpec *, gpointer) { AppearanceMonitor::shared().refresh(); }),
                             nullptr);
        }
    }
    // The first reading counts as the state at start, not as a change.
    refresh();
    started_.store(true);

    if (!sessionBusPresent()) {
        return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr,
              [](GObject *, GAsyncResult *result, gpointer) {
                  GDBusConnection *bus = g_bus_get_finish(result, nullptr);
                  if (!bus) {
                      return;
                  }
                  g_dbus_connection_signal_subscribe(
                      bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearanceNamespace,
                      G_DBUS_SIGNAL_FLAGS_NONE,
                      [](GDBusConnection *, const char *, const char *, const char *, const char *, GVariant *parameters,
                         gpointer) {
                          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
                              return;
                          }
                          const char *ns = nullptr, *key = nullptr;
                          GVariant *value = nullptr;
                          g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
                          if (std::string_view(key) == "color-scheme") {
                              AppearanceMonitor::shared().portalAnswered(portalValue(value));
                          }
                          g_variant_unref(value);
                      },
                      nullptr, nullptr);
                  g_dbus_connection_call(
                      bus, kPortalName, kPortalPath, kSettingsInterface, "Read",
                      g_variant_new("(ss)", kAppearanceNamespace, "color-scheme"), G_VARIANT_TYPE("(v)"),
                      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
                      [](GObject *source, GAsyncResult *res, gpointer) {
                          GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
                          if (!reply) {
                              return; // no portal: GSettings and GTK decide
                          }
                          GVariant *value = g_variant_get_child_value(reply, 0);
                          AppearanceMonitor::shared().portalAnswered(portalValue(value));
                          g_variant_unref(value);
                          g_variant_unref(reply);
                      },
                      nullptr);
                  // The reference is kept for good: the shared bus object
                  // goes, with the subscription, when its last one is dropped.
              },
              nullptr);
}

namespace SystemFunctions {

json OpenAppSettings::execute(const json &)
{
    MainQueue::async([] { consoleLog("System.OpenAppSettings: this desktop has no settings page of its own for the app"); });
    return {{"success", true}};
}

json GetAppearance::execute(const json &)
{
    AppearanceMonitor &monitor = AppearanceMonitor::shared();
    if (!monitor.isStarted()) {
        if (MainQueue::isMainThread()) {
            monitor.start();
        } else {
            MainQueue::async([] { AppearanceMonitor::shared().start(); });
            return {{"appearance", AppearanceMonitor::readWithoutPortal()}};
        }
    }
    return {{"appearance", monitor.appearance()}};
}

} // namespace SystemFunctions

} // namespace ferro
