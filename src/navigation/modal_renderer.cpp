/*
 * Keeps a zero-size anchor in the element tree and the visible cover in a window overlay, and
 * slides the cover between the two ends of a 0 to 1 scale. A published node goes through read(),
 * which asks the dismissal state whether the cover is wanted and then calls present() or hide().
 * Both lead to slideTo() and end in finishSlide(), which takes the cover away after a slide to 0.
 * If no overlay is found yet, presenting waits for the anchor's map. The cover lays out and draws
 * its own children through the functions set in the constructor.
 */
#include "modal_renderer.h"

#include <algorithm>
#include <cmath>

#include "content_key.h"
#include "accessibility.h"
#include "child_host.h"
#include "chrome_rules.h"
#include "chrome_widgets.h"
#include "content_box.h"
#include "css_text.h"
#include "element_bridge.h"
#include "icon_image.h"
#include "motion_setting.h"
#include "node_widget.h"
#include "widget_css.h"
#include "window_layer.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-modal";

// up_ is true from the start of presenting until the cover has been taken out, so it still holds
// during the slide out; the layer's slide target tells the two directions apart.
class ModalContent final : public NodeContent {
public:
    // anchor_ and cover_ are read from layer_, and members are initialised in declaration order,
    // so layer_ must stay declared before them. The hooks capture this and use cover_, so they may
    // only run once construction has set it.
    explicit ModalContent(const FerroUINode &node)
        : node_(node.copy()), dismissal_([](uint32_t cb, uint32_t id) { FerroElementBridge::sendPressEvent(cb, id); }),
          layer_("ferro-modal-anchor", "ferro-modal-cover", kContentKey, this,
                 WindowLayerHooks{[this] { onAnchorMap(); }, [this] { gtk_widget_queue_allocate(cover_); },
                                  [this] { finishSlide(); }}),
          anchor_(layer_.anchor()), cover_(layer_.layer())
    {
        gtk_widget_set_name(cover_, "ferro-modal-cover");
        gtk_widget_set_can_target(cover_, TRUE);
        gtk_widget_set_focusable(cover_, TRUE);
        // The cover is picked wherever it lies, so the pointer reaches
        // nothing below it (those widgets are not its ancestors).
        closeRow_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        close_ = chromeButton(iconImageForName("xmark.circle.fill", 24), [this] { dismissal_.closeTapped(); });
        gtk_widget_set_name(close_, "ferro-modal-close");
        gtk_widget_set_size_request(close_, 44, 44);
        gtk_widget_set_margin_start(close_, 16);
        gtk_widget_set_margin_end(close_, 16);
        gtk_widget_set_margin_top(close_, 16);
        gtk_widget_set_margin_bottom(close_, 16);
        gtk_widget_set_halign(close_, GTK_ALIGN_END);
        gtk_widget_set_hexpand(close_, TRUE);
        applyA11yLabel(close_, "Close");
        gtk_box_append(GTK_BOX(closeRow_), close_);
        // The row is parented by hand rather than through a container, so the destructor has to
        // unparent it.
        gtk_widget_set_parent(closeRow_, cover_);

        ChildHostFunctions functions;
        functions.allocate = [this](int w, int h) { allocateCover(w, h); };
        functions.snapshot = [this](GtkSnapshot *s) { drawCover(s); };
        childHostSetFunctions(cover_, std::move(functions));
        gtk_accessible_update_property(GTK_ACCESSIBLE(cover_), GTK_ACCESSIBLE_PROPERTY_MODAL, TRUE, -1);

        lightToken_ = FerroUITheme::shared().light.observe(
            [this](const FerroUITokens &, const Animation &) { restyle(); });
        darkToken_ = FerroUITheme::shared().dark.observe(
            [this](const FerroUITokens &, const Animation &) { restyle(); });
        // Comes last because it can present, which needs the row and the child functions in place.
        // A node already visible at this point normally finds no overlay, and onAnchorMap()
        // presents it later.
        read(node);
    }

    // The theme observers and the slide stop first, since their callbacks capture this. The
    // dismissal is told last, when the cover has already left the overlay.
    ~ModalContent() override
    {
        FerroUITheme::shared().light.unobserve(lightToken_);
        FerroUITheme::shared().dark.unobserve(darkToken_);
        layer_.stopSlide();
        layer_.removeFromOverlay();
        gtk_widget_unparent(closeRow_);
        dismissal_.removed(); // the presentation ends with the node
    }

    GtkWidget *widget() override { return anchor_; }
    std::optional<Size> sizeThatFits(const Proposal &) const override { return Size{0, 0}; }
    // The children's widgets go into the cover, not the anchor, so they move with it to the
    // overlay. Until owner_ is set, allocateCover() places only the close row.
    void attached(NodeView &owner) override
    {
        owner_ = &owner;
        owner.hostChildren(cover_);
        restyle();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        scheme_ = scheme;
        restyle();
    }

    void update(const FerroUINode &node) override
    {
        node_ = node.copy();
        // Read before the new layout is queued: it may show or hide the close row, which shifts
        // where the children start.
        read(node);
        gtk_widget_queue_allocate(cover_);
        gtk_widget_queue_draw(cover_);
    }

    // Having a parent is the test for being on screen; during a slide out the cover still has one
    // and is returned.
    GtkWidget *cover() const { return gtk_widget_get_parent(cover_) ? cover_ : nullptr; }
    GtkWidget *closeButton() const { return close_; }

private:
    void read(const FerroUINode &node)
    {
        gtk_widget_set_visible(closeRow_, node.props.getBool("dismissible", true));
        const std::string label = node.props.getString("a11y_label");
        if (!label.empty()) {
            applyA11yLabel(cover_, label);
        }
        const bool wanted = dismissal_.published(
            node.props.getBool("visible"), static_cast<uint32_t>(node.props.getCallbackId("on_dismiss")), node.id);
        if (wanted) {
            present();
        } else if (up_) {
            hide();
        }
    }

    // A token of 0 counts as unset: the background then falls back to opaque black or white by
    // scheme, and the icon to a fixed grey.
    void restyle()
    {
        const FerroUITokens &tokens = FerroUITheme::shared().resolve(scheme_);
        background_ = tokens.background ? tokens.background : (scheme_ == ColorScheme::dark ? 0xFF000000 : 0xFFFFFFFF);
        const Argb icon = tokens.onSurfaceVariant ? tokens.onSurfaceVariant : 0xFF8E8E93;
        setWidgetCss(close_, "padding:0;color:" + cssColor(icon) + ";");
        gtk_widget_queue_draw(cover_);
    }

    // Picks up a modal that was published visible before its anchor was on screen. The up_ test
    // keeps a later map from presenting again.
    void onAnchorMap()
    {
        if (dismissal_.presented() && !up_) {
            present();
        }
    }

    // The outermost overlay around the screen: the cover is above the
    // whole window's content, root hosts included.
    GtkOverlay *hostOverlay() const
    {
        GtkOverlay *found = nullptr;
        // The walk goes on to the top after a match, so the last overlay found, the outermost,
        // wins.
        for (GtkWidget *w = gtk_widget_get_parent(anchor_); w; w = gtk_widget_get_parent(w)) {
            if (GTK_IS_OVERLAY(w)) {
                found = GTK_OVERLAY(w);
            }
        }
        return found;
    }

    void present()
    {
        // Repeated publishes while the cover is up or rising stop here. One that is sliding out
        // has target 0, so it passes and is turned round.
        if (up_ && layer_.slideTarget() == 1) {
            return;
        }
        GtkOverlay *overlay = hostOverlay();
        if (!overlay) {
            return; // not on screen yet: the anchor's first map presents
        }
        up_ = true;
        // The slide starts from 0 only when the cover was just added; one caught halfway out keeps
        // its position and rises from there without a jump.
        if (layer_.addTo(overlay)) {
            gtk_overlay_set_clip_overlay(overlay, cover_, TRUE);
            layer_.setShown(0);
        }
        // Moves keyboard focus to the cover, away from the widget that had it in the content
        // below.
        gtk_widget_grab_focus(cover_);
        slideTo(1);
    }

    void hide() { slideTo(0); }

    void removeCover()
    {
        layer_.removeFromOverlay();
        up_ = false;
    }

    void slideTo(double target)
    {
        // The cover must be in the overlay for the slide to animate, which is why present() adds
        // it first. Without animation the end is handled right here, so a hide still removes the
        // cover and reports its end.
        const bool animate = animationsOn(cover_) && layer_.inOverlay();
        layer_.slideTo(target, animate);
        if (!animate) {
            finishSlide();
        }
    }

    void finishSlide()
    {
        gtk_widget_queue_allocate(cover_);
        // A finished slide up needs only the new layout. On the way out the cover is removed
        // before the dismissal is told, so up_ is already false if that leads straight to another
        // publish.
        if (layer_.slideTarget() == 0) {
            removeCover();
            dismissal_.presentationEnded();
        }
    }

    // The close row, then the children centred on each other in a column
    // from the top; the whole cover slides in from below.
    void allocateCover(int width, int height)
    {
        (void)height;
        int rowHeight = 0;
        if (gtk_widget_get_visible(closeRow_)) {
            gtk_widget_measure(closeRow_, GTK_ORIENTATION_VERTICAL, width, nullptr, &rowHeight, nullptr, nullptr);
            gtk_widget_allocate(closeRow_, width, rowHeight, -1, nullptr);
        }
        if (!owner_) {
            return;
        }
        std::vector<std::pair<NodeView *, Size>> sizes;
        // With the close row shown the column is as wide as the cover; otherwise it is as wide as
        // its widest child and starts at the left edge. In a cover 800 wide, children of 200 and
        // 300 get x 300 and 250 with the row, 50 and 0 without it.
        double widest = gtk_widget_get_visible(closeRow_) ? width : 0;
        for (NodeView *child : owner_->children()) {
            Proposal proposal;
            proposal.width = width;
            // Each child is offered the full height below the row, not what its siblings leave
            // over, so the column can grow taller than the cover.
            proposal.height = std::max(0, height - rowHeight);
            const Size s = child->sizeThatFits(proposal);
            widest = std::max(widest, s.width);
            sizes.emplace_back(child, s);
        }
        double y = rowHeight;
        // A second pass, because no child's x is known until the widest has been measured.
        for (auto &[child, s] : sizes) {
            owner_->placeChild(*child, Rect{(widest - s.width) / 2, y, s.width, s.height});
            y += s.height;
        }
    }

    void drawCover(GtkSnapshot *snapshot)
    {
        const auto w = static_cast<float>(gtk_widget_get_width(cover_));
        const auto h = static_cast<float>(gtk_widget_get_height(cover_));
        // Only the drawing is shifted, not the children's allocation. At height 600 and shown 0.25
        // the offset is 450, and rounding keeps it on whole units.
        const graphene_point_t offset = GRAPHENE_POINT_INIT(0,
                                                            static_cast<float>(std::round(h * (1 - layer_.shown()))));
        gtk_snapshot_save(snapshot);
        gtk_snapshot_translate(snapshot, &offset);
        const GdkRGBA fill = rgbaOf(background_);
        const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, w, h);
        gtk_snapshot_append_color(snapshot, &fill, &all);
        // Drawn before the restore, so the children move together with the background.
        for (GtkWidget *c = gtk_widget_get_first_child(cover_); c; c = gtk_widget_get_next_sibling(c)) {
            gtk_widget_snapshot_child(cover_, c, snapshot);
        }
        gtk_snapshot_restore(snapshot);
    }

    NodePtr node_;
    ModalDismissal dismissal_;
    WindowLayer layer_;
    GtkWidget *anchor_;
    GtkWidget *cover_;
    NodeView *owner_ = nullptr;
    GtkWidget *closeRow_ = nullptr;
    GtkWidget *close_ = nullptr;
    ColorScheme scheme_ = ColorScheme::light;
    Argb background_ = 0xFFFFFFFF;
    uint64_t lightToken_ = 0, darkToken_ = 0;
    bool up_ = false;
};

} // namespace

std::unique_ptr<NodeContent> makeModalContent(const FerroUINode &node) { return std::make_unique<ModalContent>(node); }

GtkWidget *modalCoverOf(GtkWidget *anchor)
{
    return contentPart<ModalContent>(anchor, kContentKey, &ModalContent::cover);
}

GtkWidget *modalCloseButtonOf(GtkWidget *anchor)
{
    return contentPart<ModalContent>(anchor, kContentKey, &ModalContent::closeButton);
}

} // namespace ferro
