// What a badge shows, toolkit-free: its text ("label", else the count, with
// "99+" past 99) and its colours and capsule from the theme's variant.
#pragma once

#include <string>

#include "node_model.h"
#include "theme_tokens.h"

namespace ferro {

enum class BadgeCapsule {
    fill,              // the variant's fill colour
    material,          // glass without a glass effect: a translucent surface
    ultraThinMaterial, // clear glass: a thinner one
    none,              // the node's own background shows instead
};

struct BadgeLook {
    std::string text;
    Argb fill = 0;
    Argb textColor = 0;
    BadgeCapsule capsule = BadgeCapsule::fill;
};

std::string badgeText(const GenericProps &props);
BadgeLook badgeLook(const FerroUINode &node, const FerroUITokens &tokens);

} // namespace ferro
