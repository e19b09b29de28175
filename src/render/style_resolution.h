// Which colours, radii, border, shadow, glow, blur and opacity a node's
// style asks for, resolved against the colour scheme and the node's size into
// a plain record. Toolkit-free, so the light/dark choice and the number rules
// are tested without a display; the style painter only draws the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "flex_types.h"
#include "glass_flags.h"
#include "node_model.h"
#include "theme_tokens.h"

namespace ferro {

// A display colour in sRGB, channels 0..1.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    bool operator==(const Rgba &) const = default;
};

// The low 32 bits of an ARGB integer (sign-extended colours convert
// correctly); fully transparent when the alpha byte is 0.
Rgba colorFromARGB(int64_t argb);
// The same conversion without the transparent shortcut.
Rgba argb(int64_t value);

struct CornerRadii {
    double topLeading = 0;
    double topTrailing = 0;
    double bottomLeading = 0;
    double bottomTrailing = 0;
    bool operator==(const CornerRadii &) const = default;
};

struct UnitPoint {
    double x = 0;
    double y = 0;
    bool operator==(const UnitPoint &) const = default;
};

struct ResolvedStyle {
    // Background: a gradient when it has two or more stops, else the colour
    // (alpha 0 draws nothing).
    Rgba background;
    std::vector<Rgba> gradientStops; // evenly spaced from start to end
    UnitPoint gradientStart;
    UnitPoint gradientEnd;

    // Shape, already clamped to half the short side of the node's size; every
    // corner is that half when the uniform radius asked for a capsule.
    CornerRadii radii;
    bool capsule = false;
    bool perCorner = false;

    // Stroked inside the shape; drawn only when the width is > 0.
    double borderWidth = 0;
    Rgba borderColor;

    // Elevation shadow: transparent with radius 0 when there is none.
    Rgba shadowColor;
    double shadowRadius = 0;
    double shadowDx = 0;
    double shadowDy = 0;

    Rgba glowColor;
    double glowRadius = 0;
    double glowOpacity = 0;

    double blurRadius = 0;
    double opacity = 1;
    // The "glass" bits as given (0 for the types that draw their own), their
    // reading, and the surface that stands in for the glass when enabled.
    int64_t glassFlags = 0;
    GlassFlags glass;
    Rgba glassFill;

    bool hasGradient() const { return gradientStops.size() >= 2; }
    bool hasBorder() const { return borderWidth > 0 && borderColor.alpha > 0; }
    bool hasShadow() const { return shadowRadius > 0 && shadowColor.alpha > 0; }
    bool hasGlow() const { return glowRadius > 0 && glowOpacity > 0 && glowColor.alpha > 0; }
    bool hasGlass() const { return glass.enabled; }
    bool hasClip() const
    {
        return radii.topLeading > 0 || radii.topTrailing > 0 || radii.bottomLeading > 0 || radii.bottomTrailing > 0;
    }
};

// A uniform radius at or above this is a capsule.
inline constexpr double capsuleRadius = 9999;

// Every length and opacity in the result is finite: non-finite radii,
// widths, elevation, glow and blur become 0, a non-finite opacity becomes 1.
ResolvedStyle resolveStyle(const std::optional<NodeStyle> &style, const GenericProps &props, std::string_view nodeType,
                           ColorScheme scheme, Size size);

} // namespace ferro
