/*
 * Answers from GTK's own dark-theme property and passes on its notify signal. watch stores the
 * callback and connects with this object as user data; the destructor disconnects by that same
 * pointer. Each path through prefersDark returns a value, so a search that takes the first answer
 * ends here and would not reach a source listed later.
 */
#include <gtk/gtk.h>

#include "appearance_source.h"

namespace ferro {

namespace {

class GtkAppearance final : public AppearanceSource {
public:
    GtkAppearance() = default;
    GtkAppearance(const GtkAppearance &) = delete;
    GtkAppearance &operator=(const GtkAppearance &) = delete;

    ~GtkAppearance() override
    {
        if (settings_) {
            g_signal_handlers_disconnect_by_data(settings_, this);
        }
    }

    std::optional<bool> prefersDark() override
    {
        if (!gtk_is_initialized()) {
            return false;
        }
        GtkSettings *settings = gtk_settings_get_default();
        if (!settings) {
            return false;
        }
        gboolean preferDark = FALSE;
        // g_object_get writes an int-sized gboolean through the pointer, so the variable must not
        // be a C++ bool.
        g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
        return preferDark != FALSE;
    }

    void watch(std::function<void()> changed) override
    {
        if (!gtk_is_initialized()) {
            return;
        }
        // The default settings object lives as long as the display: not ours to release.
        settings_ = gtk_settings_get_default();
        if (!settings_) {
            return;
        }
        // Stored before connecting, because the handler calls changed_ without testing it.
        changed_ = std::move(changed);
        g_signal_connect(
            settings_, "notify::gtk-application-prefer-dark-theme",
            G_CALLBACK(+[](GObject *, GParamSpec *, gpointer self) { static_cast<GtkAppearance *>(self)->changed_(); }),
            this);
    }

private:
    GtkSettings *settings_ = nullptr;
    std::function<void()> changed_;
};

} // namespace

std::unique_ptr<AppearanceSource> makeGtkAppearance() { return std::make_unique<GtkAppearance>(); }

} // namespace ferro
