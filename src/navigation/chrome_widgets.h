// Small pieces the chrome's widgets share: CSS of one widget alone (its
// colours, font and radius from the published node), colours as CSS, icon
// images by element icon name, and the button that sends a press.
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

// Replaces the CSS that applies to this widget alone ("*" rules of its own
// provider; the children keep theirs).
void setChromeCss(GtkWidget *widget, const std::string &declarations);

// "rgba(r,g,b,a)" of an ARGB colour (its low 32 bits).
std::string chromeColor(int64_t argb);
// A length in pixels, to the thousandth, without the locale's decimal sign.
std::string cssPx(double pixels);
// A font declaration: size in pixels times the desktop's text scale, the
// CSS weight, and the family when not empty.
std::string cssFont(double size, int weight, std::string_view family = {});

// A flat button holding 'child' that calls 'pressed' on click.
GtkWidget *chromeButton(GtkWidget *child, std::function<void()> pressed);

// A label with markup off and the given text.
GtkWidget *plainLabel(std::string_view text);

} // namespace ferro
