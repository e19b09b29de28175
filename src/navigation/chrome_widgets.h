// Small pieces the chrome's widgets share: the chrome's font as CSS, icon
// images by element icon name, and the button that sends a press. (A
// widget's own CSS and colours as CSS are the render layer's: widget_css.h,
// css_text.h.)
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "theme_tokens.h"

namespace ferro {

// The chrome's font declaration (cssFont): 'size' in pixels times the
// desktop's text scale, to whole pixels, the CSS weight, and the family when
// not empty.
std::string chromeFont(double size, int weight, std::string_view family = {});

// The scaled font's declaration for the chrome's texts: 'size' in pixels
// before the desktop's text scale, the weight, and 'fontName' when not
// empty, else the theme's family of 'scheme' (the system font for none).
std::string chromeScaledFont(double size, int weight, std::string_view fontName, ColorScheme scheme);

// A flat button holding 'child' that calls 'pressed' on click.
GtkWidget *chromeButton(GtkWidget *child, std::function<void()> pressed);

// A label with markup off and the given text.
GtkWidget *plainLabel(std::string_view text);

} // namespace ferro
