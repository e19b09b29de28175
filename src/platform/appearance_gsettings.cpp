#include <gio/gio.h>

#include <string_view>

#include "appearance_source.h"
#include "gobject_ref.h"

namespace ferro {

namespace {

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

class GSettingsAppearance final : public AppearanceSource {
public:
    GSettingsAppearance() = default;
    GSettingsAppearance(const GSettingsAppearance &) = delete;
    GSettingsAppearance &operator=(const GSettingsAppearance &) = delete;

    ~GSettingsAppearance() override
    {
        if (settings_) {
            g_signal_handlers_disconnect_by_data(settings_.get(), this);
        }
    }

    // "dark", "light", or none for "default".
    std::optional<bool> prefersDark() override
    {
        GSettings *settings = ownSettings();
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

    void watch(std::function<void()> changed) override
    {
        GSettings *settings = ownSettings();
        if (!settings) {
            return;
        }
        changed_ = std::move(changed);
        g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(+[](GSettings *, const char *, gpointer self) {
                             static_cast<GSettingsAppearance *>(self)->changed_();
                         }),
                         this);
        // A GSettings object reports changes only after a first read.
        prefersDark();
    }

private:
    // Made at first use, on the thread that uses the source (the main
    // thread, for the app's monitor).
    GSettings *ownSettings()
    {
        if (!looked_) {
            looked_ = true;
            settings_ = adoptRef(interfaceSettings());
        }
        return settings_.get();
    }

    bool looked_ = false;
    GRef<GSettings> settings_;
    std::function<void()> changed_;
};

} // namespace

std::unique_ptr<AppearanceSource> makeGSettingsAppearance() { return std::make_unique<GSettingsAppearance>(); }

} // namespace ferro
