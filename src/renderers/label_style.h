// One font and one colour over a whole plain label, as Pango attributes:
// a badge's count, a list item's lines, a list's section texts.
#pragma once

#include <gtk/gtk.h>

#include "theme_tokens.h"

namespace ferro {

// The label draws in the standard design at 'size' points (times the
// desktop's text size) and 'weight', in 'colour' with its alpha.
void setLabelStyle(GtkWidget *label, double size, PangoWeight weight, Argb colour, ColorScheme scheme);

} // namespace ferro
