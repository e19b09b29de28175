/*
 * Draws simple shapes straight into a box that has no children. The kind is fixed at construction,
 * while colours and line width are read from the node's style at each draw. sizeThatFits() turns a
 * proposal into a size, snapshot() paints, and drawsAt() answers whether a point lies on the
 * painted part. The last two repeat the same geometry and colour tests, so a change to one has to
 * be made in the other.
 */
#include "shape_renderers.h"

#include <cmath>

#include "content_box.h"

namespace ferro {

// Alpha is the top byte: 0x99 is 153 of 255, or 0.6, and 0x4A is 74, or 0.29. The second colour
// named below is the dark one; any other scheme gets the first.
Argb separatorColor(ColorScheme scheme)
{
    // rgba(60, 60, 67, 0.29) and rgba(84, 84, 88, 0.6)
    return scheme == ColorScheme::dark ? 0x99545458u : 0x4A3C3C43u;
}

namespace {

class ShapeContent final : public NodeContent, public ContentBoxOwner {
public:
    ShapeContent(ShapeKind kind, const FerroUINode &node) : kind_(kind), node_(&node)
    {
        box_ = ownedContentBox(this, nullptr, "ferro-shape");
        gtk_widget_set_can_target(box_, FALSE);
    }
    ~ShapeContent() override { releaseContentBox(box_); }

    GtkWidget *widget() override { return box_; }
    void update(const FerroUINode &node) override
    {
        node_ = &node;
        // A redraw is enough, as the size depends only on the kind and the proposal and not on the
        // node.
        gtk_widget_queue_draw(box_);
    }

    std::optional<Size> sizeThatFits(const Proposal &p) const override
    {
        // A side left open or infinite counts as 0. Proposed 320 wide with open height, a divider
        // is 320 by 1 and a rect 320 by 0.
        const double w = p.width && std::isfinite(*p.width) ? *p.width : 0;
        const double h = p.height && std::isfinite(*p.height) ? *p.height : 0;
        return Size{w, kind_ == ShapeKind::divider ? 1.0 : h};
    }

    bool drawsAt(double x, double y, double w, double h) const override
    {
        const std::optional<NodeStyle> &style = node_->style;
        switch (kind_) {
        case ShapeKind::spacer:
            return false;
        case ShapeKind::divider:
            // No colour test here: without a border colour the divider is drawn in the separator
            // colour.
            return y >= 0 && y < 1 && x >= 0 && x < w;
        case ShapeKind::rect:
            return style && argbOf(style->bgColor) != 0 && x >= 0 && y >= 0 && x < w && y < h;
        case ShapeKind::circle: {
            if (!style || argbOf(style->bgColor) == 0) {
                return false;
            }
            // The circle is centred, with the shorter side as its diameter. In 60 by 40 the radius
            // is 20 around (30, 20): (12, 20) is 18 away and hits, (5, 20) is 25 away and misses.
            const double r = std::min(w, h) / 2, dx = x - w / 2, dy = y - h / 2;
            return dx * dx + dy * dy <= r * r;
        }
        case ShapeKind::line: {
            // Only a missing style gives the width of 1; a style with a border width of 0 means no
            // line. The line is 100 long whatever the box's width, and half its thickness lies
            // above the box's top edge.
            const double width = style ? double(style->borderWidth) : 1.0;
            return width > 0 && std::isfinite(width) && x >= 0 && x <= 100 && std::abs(y) <= width / 2;
        }
        }
        return false;
    }

    // Asks GTK for no room of its own, so the box can be given any size, down to nothing.
    void measure(GtkWidget *, GtkOrientation, int, int *minimum, int *natural) override { *minimum = *natural = 0; }
    void allocate(GtkWidget *, int, int) override {}

    void snapshot(GtkWidget *box, GtkSnapshot *snapshot) override
    {
        const float w = float(gtk_widget_get_width(box));
        const float h = float(gtk_widget_get_height(box));
        const std::optional<NodeStyle> &style = node_->style;
        const ColorScheme scheme = schemeOf(box);
        switch (kind_) {
        case ShapeKind::spacer:
            return;
        case ShapeKind::divider: {
            const Argb c = style && argbOf(style->borderColor) != 0 ? argbOf(style->borderColor)
                                                                    : separatorColor(scheme);
            const GdkRGBA rgba = rgbaOf(c);
            const graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, w, 1);
            gtk_snapshot_append_color(snapshot, &rgba, &r);
            return;
        }
        case ShapeKind::rect:
        case ShapeKind::circle: {
            const Argb c = style ? argbOf(style->bgColor) : 0;
            if (c == 0) {
                return;
            }
            const GdkRGBA rgba = rgbaOf(c);
            if (kind_ == ShapeKind::rect) {
                const graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, w, h);
                gtk_snapshot_append_color(snapshot, &rgba, &r);
                return;
            }
            const float d = std::min(w, h);
            const graphene_rect_t r = GRAPHENE_RECT_INIT((w - d) / 2, (h - d) / 2, d, d);
            GskRoundedRect rounded;
            gsk_rounded_rect_init_from_rect(&rounded, &r, d / 2);
            // The clip rounds the square to a circle and has to be matched by the pop below.
            gtk_snapshot_push_rounded_clip(snapshot, &rounded);
            gtk_snapshot_append_color(snapshot, &rgba, &r);
            gtk_snapshot_pop(snapshot);
            return;
        }
        case ShapeKind::line: {
            const Argb c = style && argbOf(style->borderColor) != 0 ? argbOf(style->borderColor)
                                                                    : separatorColor(scheme);
            const double width = style ? double(style->borderWidth) : 1.0;
            // A width of 0 (or not finite) strokes nothing.
            if (!(width > 0) || !std::isfinite(width)) {
                return;
            }
            const GdkRGBA rgba = rgbaOf(c);
            const double half = width / 2;
            // Leaves 1 pixel around the stroke for smoothed edges: a width of 4 covers y from -2
            // to 2, and the bounds run from -3 to 3.
            const graphene_rect_t bounds = GRAPHENE_RECT_INIT(-1, float(-half - 1), 102, float(width + 2));
            cairo_t *cr = gtk_snapshot_append_cairo(snapshot, &bounds);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            gdk_cairo_set_source_rgba(cr, &rgba);
            cairo_set_line_width(cr, width);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
            cairo_move_to(cr, 0, 0);
            cairo_line_to(cr, 100, 0);
            cairo_stroke(cr);
            // The context returned by the snapshot belongs to the caller, so it has to be released
            // here.
            cairo_destroy(cr);
            return;
        }
        }
    }

private:
    ShapeKind kind_;
    const FerroUINode *node_; // held by the node view as long as this lives
    GtkWidget *box_ = nullptr;
};

} // namespace

std::unique_ptr<NodeContent> makeShapeContent(ShapeKind kind, const FerroUINode &node)
{
    return std::make_unique<ShapeContent>(kind, node);
}

} // namespace ferro
