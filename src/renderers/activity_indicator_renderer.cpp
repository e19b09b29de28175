/*
 * Wraps a spinner in a content box that calls back into this object to draw, which is where the
 * scaling happens. Node updates, theme changes and scheme changes all end in refresh(), which
 * works out the tint again, passes on the accessibility label and queues a redraw. The size is
 * read at drawing time, so a changed size needs nothing more than that redraw.
 */
#include "activity_indicator_renderer.h"

#include <optional>
#include <string>

#include "accessibility.h"
#include "content_box.h"
#include "css_text.h"
#include "widget_css.h"

namespace ferro {

double activityIndicatorScale(const std::string &size) { return size == "lg" ? 1.5 : size == "sm" ? 0.7 : 1.0; }

namespace {

class IndicatorContent final : public NodeContent, public ContentBoxOwner {
public:
    explicit IndicatorContent(const FerroUINode &node) : node_(&node)
    {
        spinner_ = gtk_spinner_new();
        gtk_spinner_set_spinning(GTK_SPINNER(spinner_), TRUE);
        // The sheet needs an existing widget, hence the optional filled here; it must come before
        // the first refresh(), which dereferences it.
        css_.emplace(spinner_);
        box_ = ownedContentBox(this, spinner_, "ferro-activity-indicator");
        // Both token sets are watched, and either one redraws with the scheme last built.
        lightToken_ = FerroUITheme::shared().light.observe(
            [this](const FerroUITokens &, const Animation &) { refresh(built_); });
        darkToken_ = FerroUITheme::shared().dark.observe(
            [this](const FerroUITokens &, const Animation &) { refresh(built_); });
        refresh(ColorScheme::light);
    }
    ~IndicatorContent() override
    {
        // The callbacks capture this, so both must be gone before the object is.
        FerroUITheme::shared().light.unobserve(lightToken_);
        FerroUITheme::shared().dark.unobserve(darkToken_);
        releaseContentBox(box_);
    }

    GtkWidget *widget() override { return box_; }
    void update(const FerroUINode &node) override
    {
        node_ = &node;
        refresh(built_);
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        if (scheme != built_) {
            refresh(scheme);
        }
    }

    void snapshot(GtkWidget *box, GtkSnapshot *snapshot) override
    {
        const double scale = activityIndicatorScale(node_->props.getString("size", "md"));
        const float cx = float(gtk_widget_get_width(box)) / 2, cy = float(gtk_widget_get_height(box)) / 2;
        gtk_snapshot_save(snapshot);
        // The last transform added applies first to what is drawn: the centre moves to the origin,
        // the scale is applied, and the centre moves back. In a box 20 wide at 1.5, the left edge
        // goes from 0 to -10, -15 and then -5, so the drawing reaches 5 past each side.
        const graphene_point_t centre = GRAPHENE_POINT_INIT(cx, cy), back = GRAPHENE_POINT_INIT(-cx, -cy);
        gtk_snapshot_translate(snapshot, &centre);
        gtk_snapshot_scale(snapshot, float(scale), float(scale));
        gtk_snapshot_translate(snapshot, &back);
        ContentBoxOwner::snapshot(box, snapshot);
        gtk_snapshot_restore(snapshot);
    }

private:
    void refresh(ColorScheme scheme)
    {
        built_ = scheme;
        const int64_t color = node_->props.getColor("color", 0);
        // A colour whose low 32 bits are all zero counts as not set and gives the theme's primary.
        const Argb tint = (color & 0xFFFFFFFFLL) != 0 ? argbOf(color) : FerroUITheme::shared().resolve(scheme).primary;
        // The loaded_ flag forces the first sheet out even if the first tint is 0, which tint_
        // already holds.
        if (tint != tint_ || !loaded_) {
            tint_ = tint;
            loaded_ = true;
            css_->set("spinner { color: " + cssColor(tint) + "; }");
        }
        applyA11yLabel(box_, node_->props.getString("a11y_label"));
        gtk_widget_queue_draw(box_);
    }

    const FerroUINode *node_; // held by the node view as long as this lives
    GtkWidget *spinner_ = nullptr;
    GtkWidget *box_ = nullptr;
    std::optional<WidgetCss> css_;
    Argb tint_ = 0;
    bool loaded_ = false;
    ColorScheme built_ = ColorScheme::light;
    Observable<FerroUITokens>::Token lightToken_ = 0, darkToken_ = 0;
};

} // namespace

std::unique_ptr<NodeContent> makeActivityIndicatorContent(const FerroUINode &node)
{
    return std::make_unique<IndicatorContent>(node);
}

GtkWidget *spinnerOf(GtkWidget *contentWidget) { return contentBoxChild(contentWidget); }

} // namespace ferro
