/*
 * Turns colours and Pango fonts into CSS text for the controls' style sheets.
 */
#include "control_style.h"

#include <algorithm>

namespace ferro {

std::string cssColorAt(Argb argb, double opacity)
{
    // Opacity scales the colour's own alpha: 0x80 at opacity 0.5 gives 128 / 255 * 0.5, about
    // 0.25.
    const double alpha = std::clamp(double((argb >> 24) & 0xFF) / 255.0 * opacity, 0.0, 1.0);
    return "rgba(" + std::to_string((argb >> 16) & 0xFF) + "," + std::to_string((argb >> 8) & 0xFF) + "," +
           std::to_string(argb & 0xFF) + "," + cssNumber(alpha) + ")";
}

std::string cssFont(const ScaledFont &font)
{
    const PangoFontDescription *d = font.font.get();
    std::string css;
    if (const char *family = pango_font_description_get_family(d); family && *family) {
        std::string quoted;
        for (const char *c = family; *c; ++c) {
            // Quotes and backslashes are dropped so that a family name cannot end or escape the
            // quoted string.
            if (*c != '"' && *c != '\\') {
                quoted += *c;
            }
        }
        css += "font-family: \"" + quoted + "\";";
    }
    // Pango counts in 1/1024 units, so 14336 becomes 14px; a size of 0 is left out.
    const double size = double(pango_font_description_get_size(d)) / PANGO_SCALE;
    if (size > 0) {
        css += "font-size: " + cssNumber(size) + "px;";
    }
    css += "font-weight: " + std::to_string(int(pango_font_description_get_weight(d))) + ";";
    // A sheared font is written as italic, since the shear itself is not carried into the CSS.
    if (pango_font_description_get_style(d) != PANGO_STYLE_NORMAL || font.shear) {
        css += "font-style: italic;";
    }
    return css;
}

} // namespace ferro
