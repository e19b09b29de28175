// CSS text from numbers, colours and fonts. GTK runs under the user's locale,
// where printf writes "0,5" and GTK's parser then refuses the whole sheet:
// every number here is written with a dot, whatever the locale. Main thread
// for the font form (it reads the font's Pango description); the rest is pure.
#pragma once

#include <string>
#include <string_view>

#include "scaled_font.h"
#include "theme_tokens.h"

namespace ferro {

// A number with at most three decimals and no trailing zeros ("12", "0.5",
// "-3.25"); "0" for a value that is not finite.
std::string cssNumber(double value);
// A length in pixels ("1.5px").
std::string cssPx(double pixels);
// "rgba(r,g,b,a)" of an ARGB colour, 'opacity' applied to its alpha.
std::string cssColor(Argb argb, double opacity = 1.0);

// font-family (when 'family' names one), font-size in pixels, font-weight,
// and font-style when italic. The family comes from PHP: quotes, backslashes
// and control characters are dropped, so it stays one CSS string and cannot
// end the rule or the sheet.
std::string cssFont(std::string_view family, double pixels, int weight, bool italic = false);
// The same of a scaled font: italic when its style is slanted or it is
// drawn sheared.
std::string cssFont(const ScaledFont &font);

} // namespace ferro
