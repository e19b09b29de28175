// The design tokens every renderer draws with (eighteen colours, four radii,
// four font sizes, a font family), the app-wide theme holding a light and a
// dark set, and how a theme object from PHP replaces it. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "observable.h"

namespace ferro {

using Argb = uint32_t;

// The colour in a published ARGB value: its low 32 bits (PHP's integers may
// come sign-extended).
inline Argb argbOf(int64_t v) { return static_cast<Argb>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }

// "#RRGGBB" (opaque) or "#AARRGGBB", the "#" optional, any letter case.
// Anything else, three digits included, is opaque black: theme colours are
// written out in full.
Argb hex(std::string_view text);

struct FerroUITokens {
    Argb primary = 0;
    Argb onPrimary = 0;
    Argb secondary = 0;
    Argb onSecondary = 0;
    Argb surface = 0;
    Argb onSurface = 0;
    Argb background = 0;
    Argb onBackground = 0;
    Argb surfaceVariant = 0;
    Argb onSurfaceVariant = 0;
    Argb outline = 0;
    Argb outlineVariant = 0;
    Argb destructive = 0;
    Argb onDestructive = 0;
    Argb success = 0;
    Argb onSuccess = 0;
    Argb accent = 0;
    Argb onAccent = 0;
    double radiusSm = 4;
    double radiusMd = 8;
    double radiusLg = 16;
    double radiusFull = 9999; // finite: a capsule is drawn from ">= 9999"
    double fontSm = 14;
    double fontMd = 16;
    double fontLg = 20;
    double fontXl = 24;
    std::string fontFamily = "System"; // "System" or empty: the system font

    // The built-in set, the same for light and dark until PHP applies a theme.
    static const FerroUITokens &fallback();

    bool operator==(const FerroUITokens &) const = default;
};

enum class ColorScheme { light, dark };

// The platform's red of destructive actions (a swipe action, a menu entry).
inline Argb destructiveRed(ColorScheme s) { return s == ColorScheme::dark ? 0xFFFF453A : 0xFFFF3B30; }

// What a theme did to the navigation bar's title fonts.
enum class ChromeFontChange { cleared, set, unchanged };

// What applying a theme hands on to the fonts and the navigation bar: the
// alias map (family name to font file base name; replaced whole on every
// apply) and the family the title fonts follow.
struct ThemeApplied {
    std::map<std::string, std::string> fontAliases;
    std::string fontFamily;
    bool lightChanged = false;
    bool darkChanged = false;
    ChromeFontChange chromeFont = ChromeFontChange::unchanged;
};

class FerroUITheme {
public:
    static FerroUITheme &shared();

    FerroUITheme();

    // Assigning a set notifies its observers (renderers re-render).
    Observable<FerroUITokens> light;
    Observable<FerroUITokens> dark;

    const FerroUITokens &resolve(ColorScheme scheme) const
    {
        return scheme == ColorScheme::dark ? dark.get() : light.get();
    }

    // Replaces the theme from a decoded theme object; never fails, unusable
    // values are ignored key by key. Colours missing from "light" come from
    // the built-in set, colours missing from "dark" from the new light set;
    // radii, font sizes and family are shared by both and keep their current
    // values when not given. A set equal to the current one is not assigned,
    // so the same theme twice notifies nobody. The font alias map becomes the
    // theme's "fonts", and the navigation bar's title fonts follow the family
    // (set again on every apply).
    ThemeApplied apply(const nlohmann::json &theme);
};

} // namespace ferro
