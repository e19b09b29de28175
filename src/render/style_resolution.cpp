/*
 * Merges a node's style record, its loose properties and the colour scheme into one set of
 * drawable values. Dark properties replace their plain counterparts only in the dark scheme and
 * only when they are non-zero. Lengths are made finite first and then limited by the node's size
 * where they shape its outline. Without a style record, background, gradient, per-corner radii,
 * glow, blur and glass can still come from the properties, while border and shadow stay off.
 */
#include "style_resolution.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "easing.h"
#include "toolkit_boundary.h"

namespace ferro {

Rgba argb(int64_t value)
{
    // The mask drops sign extension: -16777216 becomes 0xFF000000, which is opaque black.
    const auto bits = static_cast<uint32_t>(value & 0xFFFFFFFFLL);
    return Rgba{((bits >> 16) & 0xFF) / 255.0, ((bits >> 8) & 0xFF) / 255.0, (bits & 0xFF) / 255.0,
                ((bits >> 24) & 0xFF) / 255.0};
}

Rgba colorFromARGB(int64_t value)
{
    const Rgba c = argb(value);
    return c.alpha > 0 ? c : Rgba{};
}

namespace {

bool glassHandledByRenderer(std::string_view type) { return type == "button" || type == "chip" || type == "badge"; }

std::vector<Rgba> gradientColors(const std::string &stops)
{
    std::vector<Rgba> out;
    std::size_t start = 0;
    while (start <= stops.size()) {
        std::size_t end = stops.find(',', start);
        if (end == std::string::npos) {
            end = stops.size();
        }
        const std::string_view piece(stops.data() + start, end - start);
        if (!piece.empty()) {
            out.push_back(colorFromARGB(ColorParser::parse(piece, 0xFF000000LL)));
        }
        start = end + 1;
    }
    return out;
}

} // namespace

ResolvedStyle resolveStyle(const std::optional<NodeStyle> &style, const GenericProps &props, std::string_view nodeType,
                           ColorScheme scheme, Size size)
{
    ResolvedStyle out;
    const bool dark = scheme == ColorScheme::dark;
    const Size box = sanitizeSize(size);
    const double half = std::min(box.width, box.height) / 2;

    // Opacity: the animation modifier owns it while an animation runs.
    const bool animated = props.getFloat("animate-duration") > 0 || props.getBool("animate-loop") ||
                          !props.getString("opacity_sv").empty();
    // While animated, opacity keeps its default of 1 even if the style says 0, so StylePainter
    // adds no fade of its own and does not skip the content.
    if (!animated) {
        const float darkOpacity = props.getFloat("dark_opacity");
        if (dark && darkOpacity > 0) {
            out.opacity = sanitizeOpacity(darkOpacity);
        } else if (style) {
            out.opacity = sanitizeOpacity(style->opacity);
        }
    }

    int64_t bg = style ? style->bgColor : 0;
    if (dark) {
        const int64_t darkBg = props.getColor("dark_bg_color", 0);
        // Zero in the low 32 bits counts as not given. A value such as 0x00FFFFFF does replace the
        // plain colour, and its zero alpha then removes the background.
        if ((darkBg & 0xFFFFFFFFLL) != 0) {
            bg = darkBg;
        }
    }
    out.background = colorFromARGB(bg);

    std::vector<Rgba> stops = gradientColors(props.getString("gradient_stops"));
    if (stops.size() >= 2) {
        const double dx = finiteOr(props.getFloat("gradient_dx", 0), 0);
        const double dy = finiteOr(props.getFloat("gradient_dy", 1), 1);
        out.gradientStops = std::move(stops);
        // The axis is centred on the node: dx 0 and dy 1 run from (0.5, 0) to (0.5, 1), top to
        // bottom, and dx 1 with dy 0 runs left to right.
        out.gradientStart = {0.5 - dx / 2, 0.5 - dy / 2};
        out.gradientEnd = {0.5 + dx / 2, 0.5 + dy / 2};
    }

    const auto clampRadius = [half](double r) { return std::min(sanitizeLength(r), half); };
    // The top-left property alone selects this branch. Once it is present, even as 0, the uniform
    // radius is ignored.
    if (props.has("radius_tl")) {
        out.perCorner = true;
        out.radii = {clampRadius(props.getFloat("radius_tl")), clampRadius(props.getFloat("radius_tr")),
                     clampRadius(props.getFloat("radius_bl")), clampRadius(props.getFloat("radius_br"))};
    } else if (style && style->borderRadius > 0) {
        const double r = sanitizeLength(style->borderRadius);
        // Tested before the limit is applied. On a 200 x 40 node a radius of 30 and one of 9999
        // both end as 20, but only the second is marked a capsule.
        out.capsule = r >= capsuleRadius;
        const double c = out.capsule ? half : std::min(r, half);
        out.radii = {c, c, c, c};
    }

    if (style) {
        // A width beyond half the short side would make opposite edges overlap, so 30 on a 200 x
        // 40 node becomes 20.
        out.borderWidth = std::min(sanitizeLength(style->borderWidth), half);
        int64_t border = style->borderColor;
        if (dark) {
            const int64_t darkBorder = props.getColor("dark_border_color", 0);
            if ((darkBorder & 0xFFFFFFFFLL) != 0) {
                border = darkBorder;
            }
        }
        out.borderColor = colorFromARGB(border);
        const double e = sanitizeLength(style->elevation);
        if (e > 0) {
            out.shadowColor = {0, 0, 0, 0.25};
            out.shadowRadius = e;
            out.shadowDy = e / 2;
        }
    }

    out.glowColor = colorFromARGB(props.getColor("glow_color", 0));
    out.glowRadius = sanitizeLength(props.getFloat("glow_radius"));
    const double glowOpacity = props.getFloat("glow_opacity");
    // std::clamp passes NaN through, so finiteness is checked first; infinity therefore gives 0,
    // not 1.
    out.glowOpacity = std::isfinite(glowOpacity) ? std::clamp(glowOpacity, 0.0, 1.0) : 0;
    out.blurRadius = sanitizeLength(props.getFloat("blur"));
    out.glassFlags = glassHandledByRenderer(nodeType) ? 0 : props.getInt("glass");
    out.glass = GlassFlags::of(out.glassFlags);
    if (out.glass.enabled) {
        out.glassFill = argb(glassMaterial(FerroUITheme::shared().resolve(scheme).surface, out.glass));
    }
    return out;
}

} // namespace ferro
