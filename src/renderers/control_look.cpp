/*
 * Forwards changes of the shared theme's light and dark tokens to one callback, and switches CSS
 * classes on or off.
 */
#include "control_look.h"

namespace ferro {

ThemeWatch::ThemeWatch(std::function<void()> changed)
{
    light_ = FerroUITheme::shared().light.observe([changed](const FerroUITokens &, const Animation &) { changed(); });
    dark_ = FerroUITheme::shared().dark.observe([changed](const FerroUITokens &, const Animation &) { changed(); });
}

ThemeWatch::~ThemeWatch()
{
    // Without this the theme would keep calling a callback whose control may be gone.
    FerroUITheme::shared().light.unobserve(light_);
    FerroUITheme::shared().dark.unobserve(dark_);
}

void setCssClass(GtkWidget *widget, const char *name, bool on)
{
    if (on) {
        gtk_widget_add_css_class(widget, name);
    } else {
        gtk_widget_remove_css_class(widget, name);
    }
}

} // namespace ferro
