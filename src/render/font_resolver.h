// Fonts the app ships in its bundle, found by family name: the file
// "<name>.ttf|.otf|.ttc" at the bundle's top or in its fonts/ folder
// (extension order before folder order), registered with fontconfig for
// this process once, and named by the PostScript name read from the file.
// Fonts installed in the system are never chosen by name. Every answer is
// cached for the life of the process, failures too, so the bundle is looked
// at once per name. Also the font description a renderer draws with, the
// synthetic oblique for faces without an italic, and the extra line spacing
// for a requested line height.
#pragma once

#include <pango/pango.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "theme_tokens.h"

namespace ferro {

struct FontDescriptionFree {
    void operator()(PangoFontDescription *d) const { pango_font_description_free(d); }
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// A two-dimensional affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Affine &) const = default;
};

// The system font's families by design; "rounded" has no family of its own
// on the desktop and draws in the system font.
enum class FontDesign { standard, rounded, serif, monospaced };

namespace FerroUIFontResolver {

inline constexpr double obliqueSkew = 0.25;

// Family name to font file base name; the theme replaces the whole map.
void setAliases(std::map<std::string, std::string> aliases);
std::map<std::string, std::string> aliases();

// The PostScript name of the bundle font the family (or its alias) names,
// or none. Any thread.
std::optional<std::string> postScriptName(const std::string &family);

// The family's bundle face at 'size' pixels, or none when the family does
// not resolve. With 'italic' and no italic face, the description asks for an
// oblique, which fontconfig synthesises as a shear.
FontDescription font(const std::string &family, double size, bool italic = false);

// Whether a face of that PostScript name has an italic variant (cached).
bool supportsItalicTrait(const std::string &postScriptName);
bool needsSyntheticOblique(const std::string &family);

// The shear that draws a view as a synthetic italic: (1, 0, -skew, 1,
// skew x ascender, 0), with the ascender of the family's face at 'size'
// (the system font's when the family does not resolve).
Affine obliqueTransform(const std::string &family, double size);

// Extra space between lines for a target line height of 'px' pixels, else
// 'mult' times the size, against the natural line height of the font (or
// of the system font); 0 without a target. May be negative.
double lineSpacing(float px, float mult, double fontSize, const std::string &fontName);

// The face of a PostScript name that postScriptName gave, at 'size'.
FontDescription fontForPostScriptName(const std::string &postScriptName, double size);

// The font the system draws in, for the metrics of unresolved families.
FontDescription systemFont(double size, FontDesign design = FontDesign::standard);

} // namespace FerroUIFontResolver

// The navigation bar's title fonts follow the theme family: the chrome
// gives a hook that receives the fonts (none: back to its own defaults);
// absent fonts leave that title as it is. Main thread.
struct ChromeTitleFonts {
    FontDescription title;      // 17 px
    FontDescription largeTitle; // 34 px
};
using ChromeFontHook = std::function<void(const std::optional<ChromeTitleFonts> &)>;
void setChromeFontHook(ChromeFontHook hook);

// Empty or "System": cleared; a family that does not resolve: unchanged.
ChromeFontChange applyChromeFont(const std::string &family);

// The family a scaled font draws in: the node's own name whatever the
// design; else the theme family for the standard design, unless it is empty
// or "System"; else none (the system font of that design).
std::optional<std::string> effectiveFontName(const std::optional<std::string> &fontName, FontDesign design,
                                             const FerroUITokens &tokens);

} // namespace ferro
