/*
 * Shows a badge as a label in a content box and paints the capsule behind it when the box is
 * drawn. Node updates, theme changes and scheme changes all go through rebuild(), which brings the
 * label's text and style up to date and queues a redraw. The capsule is not stored: snapshot()
 * derives it again from the node and the current tokens. Measuring and allocating use the same
 * padding constants and must stay in step, or the label would get a different size from the one it
 * asked for.
 */
#include "badge_renderer.h"

#include <algorithm>

#include "accessibility.h"
#include "badge_style.h"
#include "content_box.h"
#include "glass_flags.h"
#include "label_style.h"
#include "scaled_font.h"
#include "text_runs.h"

namespace ferro {

namespace {

constexpr int kPadX = 6;
constexpr int kPadY = 2;

class BadgeContent final : public NodeContent, public ContentBoxOwner {
public:
    explicit BadgeContent(const FerroUINode &node) : node_(&node)
    {
        label_ = gtk_label_new(nullptr);
        gtk_label_set_use_markup(GTK_LABEL(label_), FALSE);
        box_ = ownedContentBox(this, label_, "ferro-badge");
        lightToken_ = FerroUITheme::shared().light.observe(
            [this](const FerroUITokens &, const Animation &) { rebuild(built_); });
        darkToken_ = FerroUITheme::shared().dark.observe(
            [this](const FerroUITokens &, const Animation &) { rebuild(built_); });
        rebuild(ColorScheme::light);
    }
    ~BadgeContent() override
    {
        // The callbacks capture this, so they are removed before the object goes.
        FerroUITheme::shared().light.unobserve(lightToken_);
        FerroUITheme::shared().dark.unobserve(darkToken_);
        releaseContentBox(box_);
    }

    GtkWidget *widget() override { return box_; }
    void update(const FerroUINode &node) override
    {
        node_ = &node;
        rebuild(built_);
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        if (scheme != built_) {
            rebuild(scheme);
        }
    }

    void measure(GtkWidget *box, GtkOrientation orientation, int forSize, int *minimum, int *natural) override
    {
        const int pad = orientation == GTK_ORIENTATION_HORIZONTAL ? 2 * kPadX : 2 * kPadY;
        // 'forSize' is a length along the other axis, so that axis's padding comes off before the
        // label is asked; -1 stays unconstrained. For the height at width 50, the label is asked
        // at 50 - 12 = 38, and an answer of 15 becomes 15 + 4 = 19.
        const int other = orientation == GTK_ORIENTATION_HORIZONTAL ? 2 * kPadY : 2 * kPadX;
        ContentBoxOwner::measure(box, orientation, forSize < 0 ? -1 : std::max(0, forSize - other), minimum, natural);
        *minimum += pad;
        *natural += pad;
    }

    void allocate(GtkWidget *, int width, int height) override
    {
        const graphene_point_t inset = GRAPHENE_POINT_INIT(float(kPadX), float(kPadY));
        // gtk_widget_allocate() takes ownership of the transform, so it is not unreferenced here.
        GskTransform *t = gsk_transform_translate(nullptr, &inset);
        // Clamped because a box smaller than its padding would give a negative size: width 8 gives
        // 0, not -4.
        gtk_widget_allocate(label_, std::max(0, width - 2 * kPadX), std::max(0, height - 2 * kPadY), -1, t);
    }

    void snapshot(GtkWidget *box, GtkSnapshot *snapshot) override
    {
        const ColorScheme scheme = built_;
        const BadgeLook look = badgeLook(*node_, FerroUITheme::shared().resolve(scheme));
        const float w = float(gtk_widget_get_width(box));
        const float h = float(gtk_widget_get_height(box));
        // Zero means that no capsule is painted, which is how the 'none' case leaves it.
        Argb fill = 0;
        switch (look.capsule) {
        case BadgeCapsule::fill:
            fill = look.fill;
            break;
        case BadgeCapsule::material:
        case BadgeCapsule::ultraThinMaterial: {
            GlassFlags glass;
            glass.enabled = true;
            glass.clear = look.capsule == BadgeCapsule::ultraThinMaterial;
            fill = glassMaterial(FerroUITheme::shared().resolve(scheme).surface, glass);
            break;
        }
        case BadgeCapsule::none:
            break;
        }
        if (fill != 0) {
            const GdkRGBA rgba = rgbaOf(fill);
            const graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, w, h);
            GskRoundedRect capsule;
            // Half the shorter side as radius makes the short ends semicircles: 40 by 20 gets
            // radius 10, and a square badge becomes a circle.
            gsk_rounded_rect_init_from_rect(&capsule, &r, std::min(w, h) / 2);
            gtk_snapshot_push_rounded_clip(snapshot, &capsule);
            gtk_snapshot_append_color(snapshot, &rgba, &r);
            gtk_snapshot_pop(snapshot);
        }
        // Drawn after the fill so that the label lies on top of it.
        ContentBoxOwner::snapshot(box, snapshot);
    }

private:
    void rebuild(ColorScheme scheme)
    {
        built_ = scheme;
        const BadgeLook look = badgeLook(*node_, FerroUITheme::shared().resolve(scheme));
        // Both text_ and the new label start out empty, so an empty first text needs no call.
        if (text_ != look.text) {
            gtk_label_set_text(GTK_LABEL(label_), look.text.c_str());
            text_ = look.text;
        }
        setLabelStyle(label_, 12, PANGO_WEIGHT_BOLD, look.textColor, scheme);
        applyA11yLabel(box_, node_->props.getString("a11y_label"));
        gtk_widget_queue_draw(box_);
    }

    const FerroUINode *node_; // held by the node view as long as this lives
    GtkWidget *label_ = nullptr;
    GtkWidget *box_ = nullptr;
    std::string text_;
    ColorScheme built_ = ColorScheme::light;
    Observable<FerroUITokens>::Token lightToken_ = 0, darkToken_ = 0;
};

} // namespace

std::unique_ptr<NodeContent> makeBadgeContent(const FerroUINode &node) { return std::make_unique<BadgeContent>(node); }

} // namespace ferro
