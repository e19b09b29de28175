// How the bits of a "glass" property read, once for every reader: the node
// style and the renderers that draw their glass themselves (button, chip,
// badge). GTK has neither a glass effect nor a backdrop blur, so a
// translucent surface in the theme's surface colour stands in for the
// material, a thinner one for the clear variant.
#pragma once

#include <cstdint>

#include "theme_tokens.h"

namespace ferro {

struct GlassFlags {
    bool enabled = false;     // 1: glass at all; without it the other bits draw nothing
    bool interactive = false; // 4: glass that reacts to touches (the platform's own only)
    bool clear = false;       // 8: the clear variant instead of the regular one

    static constexpr GlassFlags of(int64_t bits) { return {(bits & 1) != 0, (bits & 4) != 0, (bits & 8) != 0}; }
    bool operator==(const GlassFlags &) const = default;
};

// The surface that stands in for the glass: 'surface' at 70 % opacity, or
// 40 % for the clear variant.
constexpr Argb glassMaterial(Argb surface, GlassFlags glass)
{
    return (surface & 0x00FFFFFFu) | (glass.clear ? 0x66000000u : 0xB3000000u);
}

} // namespace ferro
