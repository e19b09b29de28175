// Icons of elements drawn from the installed icon theme: an element's icon
// name goes through the icon-name table to a symbol, and from the symbol to
// a theme icon (or one of our own, compiled in as resources and added to
// the theme). A name without such an icon draws nothing: never GTK's
// "image-missing" picture.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "icon_names.h"

namespace ferro {

// The display's icon theme (the default display's when null), with our own
// icons on its resource path.
GtkIconTheme *ferroIconTheme(GdkDisplay *display = nullptr);

// The theme icon name for an element icon name, when the theme has that
// icon; none otherwise. Guessed names are logged once, through 'names'.
std::optional<std::string> themeIconForName(std::string_view name, GdkDisplay *display = nullptr,
                                            IconNames &names = IconNames::shared());

// Shows the icon of 'name' in 'image', or clears it when there is none.
void setIconImage(GtkImage *image, std::string_view name, IconNames &names = IconNames::shared());

// A new image of the icon at 'pixelSize' (an empty image for a name without
// an icon).
GtkWidget *iconImageForName(std::string_view name, int pixelSize, IconNames &names = IconNames::shared());

// A new image of a platform symbol itself ("clock"), not of an element icon
// name; empty when there is no icon for it.
GtkWidget *symbolImage(std::string_view symbol, int pixelSize);

} // namespace ferro
