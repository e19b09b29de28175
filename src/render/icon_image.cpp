/*
 * Turns icon names into images from the display's icon theme, after making the program's own icons
 * available to it. An element name is first resolved to a symbol through IconNames and then to a
 * theme icon, while symbolImage() starts at the symbol. Both paths ask the theme whether it has
 * the icon before showing it, so a miss leaves the image empty.
 */
#include "icon_image.h"

#include "symbol_icons.h"

extern "C" void ferro_icons_register_resource(void);

namespace ferro {

namespace {

constexpr const char *kIconPath = "/org/ferrovane/icons";
constexpr const char *kRegisteredKey = "ferro-icons-added";

} // namespace

GtkIconTheme *ferroIconTheme(GdkDisplay *display)
{
    // A function-local static runs the registration once per process, at the first call, however
    // many displays follow.
    static const bool registered = [] {
        ferro_icons_register_resource();
        return true;
    }();
    (void)registered;
    if (!display) {
        display = gdk_display_get_default();
    }
    GtkIconTheme *theme = gtk_icon_theme_get_for_display(display);
    // One theme per display: each gets our path once.
    if (!g_object_get_data(G_OBJECT(theme), kRegisteredKey)) {
        gtk_icon_theme_add_resource_path(theme, kIconPath);
        // The value is only a non-null marker; without it each lookup would add the path again.
        g_object_set_data(G_OBJECT(theme), kRegisteredKey, GINT_TO_POINTER(1));
    }
    return theme;
}

std::optional<std::string> themeIconForName(std::string_view name, GdkDisplay *display, IconNames &names)
{
    const std::optional<std::string_view> icon = themeIconForSymbol(names.iconForName(name));
    if (!icon) {
        return std::nullopt;
    }
    // The theme calls need a null-terminated string, which a string_view does not promise.
    std::string iconName(*icon);
    if (!gtk_icon_theme_has_icon(ferroIconTheme(display), iconName.c_str())) {
        return std::nullopt;
    }
    return iconName;
}

void setIconImage(GtkImage *image, std::string_view name, IconNames &names)
{
    const std::optional<std::string> icon = themeIconForName(name, gtk_widget_get_display(GTK_WIDGET(image)), names);
    if (icon) {
        gtk_image_set_from_icon_name(image, icon->c_str());
    } else {
        // A reused image would otherwise keep showing the icon of its previous name.
        gtk_image_clear(image);
    }
}

GtkWidget *iconImageForName(std::string_view name, int pixelSize, IconNames &names)
{
    GtkWidget *image = gtk_image_new();
    gtk_image_set_pixel_size(GTK_IMAGE(image), pixelSize);
    setIconImage(GTK_IMAGE(image), name, names);
    return image;
}

// Skips IconNames, so nothing is converted or logged, and checks the default display's theme.
GtkWidget *symbolImage(std::string_view symbol, int pixelSize)
{
    GtkWidget *image = gtk_image_new();
    gtk_image_set_pixel_size(GTK_IMAGE(image), pixelSize);
    if (const std::optional<std::string_view> icon = themeIconForSymbol(symbol)) {
        const std::string iconName(*icon);
        if (gtk_icon_theme_has_icon(ferroIconTheme(), iconName.c_str())) {
            gtk_image_set_from_icon_name(GTK_IMAGE(image), iconName.c_str());
        }
    }
    return image;
}

} // namespace ferro
