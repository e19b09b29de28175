/*
 * Turns a badge node and the theme's tokens into a plain description of what to draw. Variant
 * colours are filled in whatever the capsule turns out to be; glass takes precedence over the
 * node's own background when the capsule is chosen.
 */
#include "badge_style.h"

#include "glass_flags.h"

namespace ferro {

std::string badgeText(const GenericProps &props)
{
    std::string label = props.getString("label");
    if (!label.empty()) {
        return label;
    }
    const int64_t count = props.getInt("count", 0);
    // Only the upper end is cut: 99 gives "99", 100 gives "99+", and a missing count gives "0".
    return count <= 99 ? std::to_string(count) : std::string("99+");
}

BadgeLook badgeLook(const FerroUINode &node, const FerroUITokens &tokens)
{
    BadgeLook look;
    look.text = badgeText(node.props);
    const std::string variant = node.props.getString("variant", "destructive");
    if (variant == "primary") {
        look.fill = tokens.primary;
        look.textColor = tokens.onPrimary;
    } else if (variant == "accent") {
        look.fill = tokens.accent;
        look.textColor = tokens.onAccent;
    } else if (variant == "success") {
        look.fill = tokens.success;
        look.textColor = tokens.onSuccess;
    } else {
        // Unknown variant names land here too, just like a missing one.
        look.fill = tokens.destructive;
        look.textColor = tokens.onDestructive;
    }
    const GlassFlags glass = GlassFlags::of(node.props.getInt("glass", 0));
    const bool userBg = node.style && node.style->bgColor != 0;
    if (glass.enabled) {
        look.capsule = glass.clear ? BadgeCapsule::ultraThinMaterial : BadgeCapsule::material;
    } else {
        look.capsule = userBg ? BadgeCapsule::none : BadgeCapsule::fill;
    }
    return look;
}

} // namespace ferro
