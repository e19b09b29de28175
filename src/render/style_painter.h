// Draws a resolved node style into a GtkSnapshot around the node's content:
// begin() pushes opacity, blur, glow, shadow, the glass fill and the rounded
// clip and appends the background; the caller draws the content; end() pops
// the clip, draws the border inside the shape and pops the rest. GSK has no
// backdrop filter, so glass is a translucent surface fill (glass_flags.h).
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "flex_types.h"
#include "style_resolution.h"

namespace ferro {

GdkRGBA toGdk(const Rgba &c);

class StylePainter {
public:
    // 'frame' is where the style draws, in the snapshot's coordinates; it is
    // sanitized here, so non-finite values never reach GSK.
    StylePainter(GtkSnapshot *snapshot, const ResolvedStyle &style, const Rect &frame);
    ~StylePainter() { end(); }
    StylePainter(const StylePainter &) = delete;
    StylePainter &operator=(const StylePainter &) = delete;

    // False when the style draws nothing at all (opacity 0): skip the content.
    bool visible() const { return visible_; }
    void begin();
    void end();

private:
    GtkSnapshot *snapshot_;
    const ResolvedStyle &style_;
    graphene_rect_t bounds_;
    GskRoundedRect shape_;
    bool visible_ = true;
    bool begun_ = false;
    bool ended_ = false;
    bool clipped_ = false;
    int outerPushes_ = 0;
};

} // namespace ferro
