/*
 * Builds CSS fragments by plain string joining, with fractional numbers passed through one
 * formatter that ignores the locale.
 */
#include "css_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ferro {

std::string cssNumber(double value)
{
    if (!std::isfinite(value)) {
        return "0";
    }
    char out[64];
    const auto res = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed, 3);
    if (res.ec != std::errc()) {
        return "0"; // beyond any length a sheet can use
    }
    // 12.500 becomes 12.5 and 12.000 becomes 12; 100.000 keeps its whole zeros because the loop
    // stops at the dot.
    std::string text(out, res.ptr);
    // Fixed notation always holds the dot: trim the zeros after it, then the dot.
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    // A small negative such as -0.0001 is written as -0.000 and trimmed to -0.
    return text == "-0" ? "0" : text;
}

std::string cssPx(double pixels) { return cssNumber(pixels) + "px"; }

std::string cssColor(Argb argb, double opacity)
{
    // Alpha 0x80 at opacity 0.5 is 128 / 255 * 0.5, written as 0.251.
    const double alpha = std::clamp(double((argb >> 24) & 0xFF) / 255.0 * opacity, 0.0, 1.0);
    return "rgba(" + std::to_string((argb >> 16) & 0xFF) + "," + std::to_string((argb >> 8) & 0xFF) + "," +
           std::to_string(argb & 0xFF) + "," + cssNumber(alpha) + ")";
}

std::string cssFont(std::string_view family, double pixels, int weight, bool italic)
{
    std::string css;
    std::string name;
    for (const char c : family) {
        // Unsigned, so that the bytes of UTF-8 letters, negative in a signed char, are not taken
        // for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c != '"' && c != '\\' && u >= 0x20 && u != 0x7F) {
            name += c;
        }
    }
    if (!name.empty()) {
        css += "font-family:\"" + name + "\";";
    }
    if (pixels > 0) {
        css += "font-size:" + cssPx(pixels) + ";";
    }
    css += "font-weight:" + std::to_string(weight) + ";";
    if (italic) {
        css += "font-style:italic;";
    }
    return css;
}

std::string cssFont(const ScaledFont &font)
{
    const PangoFontDescription *d = font.font.get();
    const char *family = pango_font_description_get_family(d);
    // A Pango size of 14336 divided by PANGO_SCALE (1024) is 14.
    return cssFont(family ? family : "", double(pango_font_description_get_size(d)) / PANGO_SCALE,
                   int(pango_font_description_get_weight(d)),
                   pango_font_description_get_style(d) != PANGO_STYLE_NORMAL || font.shear);
}

} // namespace ferro
