// Numbers on their way to the toolkit. Inside the layout a NaN or infinite
// value from a published tree follows the algorithm's own rules; a widget
// allocation or a transform must never see one (GTK warns and draws garbage).
// These are applied where layout results become allocations and style values
// become drawing calls.
#pragma once

#include <cstdint>

#include "flex_types.h"
#include "node_frame.h"

namespace ferro {

// Positions: non-finite becomes 0. Sizes: non-finite or negative becomes 0.
Rect sanitizeRect(const Rect &r);
Size sanitizeSize(const Size &s);
// Insets and radii are lengths: non-finite or negative becomes 0.
EdgeInsets sanitizeInsets(const EdgeInsets &e);
double sanitizeLength(double v);
// NaN is the default opacity 1; everything else clamped to [0, 1].
double sanitizeOpacity(double v);

// A rectangle in whole pixels. Edges are rounded, not lengths, so that
// neighbours stay flush (x1 of one child is x0 of the next).
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect &) const = default;
};

// Sanitizes first; coordinates beyond the int range saturate.
PixelRect pixelRect(const Rect &r);

} // namespace ferro
