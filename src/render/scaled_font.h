// What renderers give their text and small controls: a font whose size
// follows the desktop's text-size setting (GTK's gtk-xft-dpi against 96 dpi)
// and whose family comes from the node or the theme, with a shear for a
// synthetic italic; and the 44 x 44 minimum touch area. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "font_resolver.h"

namespace ferro {

// The desktop's text scale: gtk-xft-dpi / (96 x 1024); 1 when GTK has none.
double textScale();

// From the first call on, a change of the desktop's text size rebuilds every
// view that follows the theme (the sizes are baked into their runs), so text
// is measured and laid out again. Once GTK runs; later calls do nothing.
void followTextScaleSetting();

struct ScaledFont {
    FontDescription font;
    // Set when the text must be drawn sheared as a synthetic italic.
    std::optional<Affine> shear;
};

// 'size' in pixels before scaling; 'fontName' overrides the theme family
// (pass none rather than an empty name). The italic trait itself is the
// caller's to apply.
ScaledFont fuiScaledFont(double size, PangoWeight weight = PANGO_WEIGHT_NORMAL,
                         FontDesign design = FontDesign::standard, const std::optional<std::string> &fontName = {},
                         bool italic = false, ColorScheme scheme = ColorScheme::light);

// 'content' centred in a box of at least 44 x 44 that takes every touch on
// its whole area; the box grows with a larger content.
GtkWidget *fuiMinTapTarget(GtkWidget *content);

} // namespace ferro
