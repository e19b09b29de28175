/*
 * Slides a panel holding the node's children up from the window's bottom edge over a dimming
 * scrim, and down again when it closes. A change of "visible" or the anchor's first map leads to
 * present(); Escape, a scrim click, a drag settling below the detents or "visible" going false
 * leads to dismiss(). Both flip presented_ and start a slide, whose progress, window_.shown(),
 * allocateLayer() and drawScrim() turn into position and dimming. Drags and layout share
 * panelHeight_, where a negative value means "choose the lowest detent at the next layer
 * allocation".
 */
#include "bottom_sheet_renderer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "accessibility.h"
#include "child_host.h"
#include "node_widget.h"
#include "sheet_detents.h"
#include "theme_tokens.h"
#include "ui_bridge.h"
#include "window_layer.h"

namespace ferro {

namespace {

// Registers the content on its anchor and finds it again in bottomSheetProbe(), which casts the
// result without a type check, so no other content class may use the same key.
constexpr const char *kContentKey = "ferro-bottom-sheet";
constexpr float kCornerRadius = 10;
constexpr float kScrimAlpha = 0.3f;

// Splits 0xAARRGGBB into fractions of 255: 0x80FF0000 gives red 1, green and blue 0, and alpha
// 128/255, about 0.5.
GdkRGBA rgbaOf(Argb argb)
{
    return GdkRGBA{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                   ((argb >> 24) & 0xFF) / 255.0f};
}

class BottomSheetContent final : public NodeContent {
public:
    explicit BottomSheetContent(const FerroUINode &node)
        : node_(node.copy()), window_("ferro-sheet-anchor", "ferro-sheet-layer", kContentKey, this,
                                      WindowLayerHooks{[this] { onAnchorMap(); },
                                                       [this] {
                                                           // The panel's offset and the scrim's alpha both
                                                           // follow shown(), so a slide step needs a new
                                                           // allocation of the layer as well as a redraw of the
                                                           // scrim.
                                                           gtk_widget_queue_allocate(layer_);
                                                           gtk_widget_queue_draw(scrim_);
                                                       },
                                                       [this] {
                                                           // The layer comes off only when the slide was
                                                           // heading for closed; an opening slide leaves it in
                                                           // place.
                                                           if (window_.slideTarget() == 0) {
                                                               window_.removeFromOverlay();
                                                           }
                                                       }}),
          anchor_(window_.anchor()), layer_(window_.layer())
    {
        // Recorded but not acted on here: the anchor has no overlay above it yet, so onAnchorMap()
        // opens a sheet that starts out visible.
        visible_ = node.props.getBool("visible");
        scrim_ = childHostNew("ferro-sheet-scrim");
        panel_ = childHostNew("ferro-sheet-panel");
        // The scrim is parented before the panel, so it lies beneath it and clicks on the panel do
        // not land on the scrim.
        gtk_widget_set_parent(scrim_, layer_);
        gtk_widget_set_parent(panel_, layer_);

        ChildHostFunctions layer;
        layer.allocate = [this](int w, int h) { allocateLayer(w, h); };
        childHostSetFunctions(layer_, std::move(layer));
        ChildHostFunctions scrim;
        scrim.snapshot = [this](GtkSnapshot *s) { drawScrim(s); };
        childHostSetFunctions(scrim_, std::move(scrim));
        ChildHostFunctions panel;
        panel.allocate = [this](int w, int h) { allocatePanel(w, h); };
        panel.snapshot = [this](GtkSnapshot *s) { drawPanel(s); };
        childHostSetFunctions(panel_, std::move(panel));

        GtkGesture *click = gtk_gesture_click_new();
        g_signal_connect(click, "released", G_CALLBACK(onScrimClick), this);
        gtk_widget_add_controller(scrim_, GTK_EVENT_CONTROLLER(click));
        GtkGesture *drag = gtk_gesture_drag_new();
        g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), this);
        g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), this);
        gtk_widget_add_controller(panel_, GTK_EVENT_CONTROLLER(drag));
        // The widgets own these controllers; the list exists so that the destructor can disconnect
        // the handlers that carry this object as their data.
        controllers_ = {GTK_EVENT_CONTROLLER(click), GTK_EVENT_CONTROLLER(drag)};
        applyLabel(node);
    }

    // The anchor went: the layer goes too, and PHP hears nothing.
    ~BottomSheetContent() override
    {
        // The slide stops first, since its hooks call back into this object. Signal handlers and
        // the child hosts' functions hold the same pointer and are cut off too, as GTK may keep
        // the widgets alive a little longer than the content.
        window_.stopSlide();
        removeEscape();
        for (GtkEventController *c : controllers_) {
            g_signal_handlers_disconnect_by_data(c, this);
        }
        window_.removeFromOverlay();
        childHostDetach(scrim_);
        childHostDetach(panel_);
    }

    GtkWidget *widget() override { return anchor_; }
    std::optional<Size> sizeThatFits(const Proposal &) const override { return Size{0, 0}; }
    void attached(NodeView &owner) override
    {
        owner_ = &owner;
        // Children go into the panel, not into the anchor that widget() returns, so they move with
        // the sheet while the anchor keeps its place in the page.
        owner.hostChildren(panel_);
    }

    void update(const FerroUINode &node) override
    {
        // The new node is stored before present() or dismiss() runs, so both work with the latest
        // detents and callback id.
        node_ = node.copy();
        applyLabel(node);
        const bool visible = node.props.getBool("visible");
        // Compares with what PHP last asked for, not with presented_. After the user closes the
        // sheet visible_ stays true, so further updates with "visible" true do not reopen it; PHP
        // has to send false and then true.
        if (visible != visible_) {
            visible_ = visible;
            if (visible) {
                present();
            } else if (presented_) {
                dismiss();
            }
        }
        gtk_widget_queue_allocate(panel_);
        gtk_widget_queue_draw(panel_);
    }

    BottomSheetProbe probe() const
    {
        return BottomSheetProbe{gtk_widget_get_parent(layer_) ? layer_ : nullptr, panel_, scrim_, presented_};
    }

private:
    // An emptied label takes back the one set before.
    void applyLabel(const FerroUINode &node) { applyA11yLabel(panel_, node.props.getString("a11y_label")); }

    // Detent heights in pixels for the layer's present height. Callers take front() as the lowest
    // and back() as the highest, so the order must stay ascending.
    std::vector<double> heights() const
    {
        return detentHeights(resolveDetents(node_->props.getString("detents", "medium,large")),
                             gtk_widget_get_height(layer_));
    }

    void onAnchorMap()
    {
        // Only the first map may open the sheet. Later maps, such as when the page is shown again,
        // must not bring back one the user has closed.
        if (!shownOnce_) {
            shownOnce_ = true;
            if (visible_) {
                present();
            }
        }
    }

    GtkOverlay *hostOverlay() const
    {
        for (GtkWidget *w = gtk_widget_get_parent(anchor_); w; w = gtk_widget_get_parent(w)) {
            if (GTK_IS_OVERLAY(w)) {
                return GTK_OVERLAY(w);
            }
        }
        return nullptr;
    }

    void present()
    {
        if (presented_) {
            return;
        }
        GtkOverlay *overlay = hostOverlay();
        if (!overlay) {
            return; // not on screen yet: the anchor's first map presents
        }
        // Set before the slide starts, so a second call returns early instead of adding the layer
        // and the key controller again.
        presented_ = true;
        window_.addTo(overlay);
        panelHeight_ = -1; // the lowest detent, once the layer has a size
        installEscape();
        window_.slideTo(1);
    }

    // Closes and reports it (when PHP asked to hear).
    void dismiss()
    {
        if (!presented_) {
            return;
        }
        // Cleared first, so a second click or Escape during the closing slide returns above and
        // PHP gets one report per opening.
        presented_ = false;
        removeEscape();
        window_.slideTo(0);
        const auto cb = static_cast<uint32_t>(node_->props.getCallbackId("on_dismiss"));
        // An id of 0 means no handler was given; the sheet still closes, silently.
        if (cb != 0) {
            FerroUIBridge::sendSheetDismissEvent(cb, node_->id);
        }
    }

    void installEscape()
    {
        GtkRoot *root = gtk_widget_get_root(anchor_);
        if (!root || escape_) {
            return;
        }
        // The window is held weakly: GTK sets root_ to null if it is destroyed first, and
        // removeEscape() then leaves it alone.
        root_ = GTK_WIDGET(root);
        g_object_add_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer *>(&root_));
        escape_ = gtk_event_controller_key_new();
        // Capture runs from the window downwards, so the sheet sees Escape before a focused text
        // field or other child can use it up.
        gtk_event_controller_set_propagation_phase(escape_, GTK_PHASE_CAPTURE);
        g_signal_connect(escape_, "key-pressed", G_CALLBACK(onKey), this);
        gtk_widget_add_controller(root_, escape_);
    }

    void removeEscape()
    {
        if (!escape_) {
            return;
        }
        g_signal_handlers_disconnect_by_data(escape_, this);
        if (root_) {
            // Removing the controller also drops the window's reference to it, which is why
            // escape_ is cleared below and installEscape() makes a new one for the next opening.
            gtk_widget_remove_controller(root_, escape_);
            g_object_remove_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer *>(&root_));
        }
        root_ = nullptr;
        escape_ = nullptr;
    }

    static gboolean onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType, gpointer data)
    {
        auto *self = static_cast<BottomSheetContent *>(data);
        if (keyval == GDK_KEY_Escape && self->presented_) {
            self->dismiss();
            // TRUE stops the key here, so one Escape closes the sheet and does nothing else; other
            // keys pass on.
            return TRUE;
        }
        return FALSE;
    }

    static void onScrimClick(GtkGestureClick *, int, double, double, gpointer data)
    {
        static_cast<BottomSheetContent *>(data)->dismiss();
    }

    static void onDragBegin(GtkGestureDrag *, double, double, gpointer data)
    {
        auto *self = static_cast<BottomSheetContent *>(data);
        // GTK reports drag offsets from the starting point, not from the previous event, so the
        // height at the start is kept as the base.
        self->dragStart_ = self->panelHeight_;
        self->dragging_ = true;
    }
    static void onDragUpdate(GtkGestureDrag *, double, double dy, gpointer data)
    {
        auto *self = static_cast<BottomSheetContent *>(data);
        const std::vector<double> hs = self->heights();
        const double top = hs.empty() ? 0 : hs.back();
        // Dragging down gives a positive dy and shrinks the panel: from 400, a dy of 150 leaves
        // 250. The clamp keeps it between closed and the highest detent.
        self->panelHeight_ = std::clamp(self->dragStart_ - dy, 0.0, top);
        gtk_widget_queue_allocate(self->layer_);
    }
    static void onDragEnd(GtkGestureDrag *, double, double, gpointer data)
    {
        auto *self = static_cast<BottomSheetContent *>(data);
        self->dragging_ = false;
        if (std::optional<double> rest = settleSheet(self->heights(), self->panelHeight_)) {
            self->panelHeight_ = *rest;
            gtk_widget_queue_allocate(self->layer_);
        } else {
            // No resting height means the drag ended too low. The panel then slides away from
            // where it was let go, since panelHeight_ is left as it is.
            self->dismiss();
        }
    }

    void allocateLayer(int width, int height)
    {
        const std::vector<double> hs = detentHeights(resolveDetents(node_->props.getString("detents", "medium,large")),
                                                     height);
        // Runs once per opening, because present() resets the height to -1 and no layer height is
        // known before this point. With no detents the panel takes half the layer.
        if (panelHeight_ < 0) {
            panelHeight_ = hs.empty() ? height / 2.0 : hs.front();
        }
        gtk_widget_allocate(scrim_, width, height, -1, nullptr);
        // The panel gets its full height throughout a slide and is only shifted, so its children
        // are not laid out for a changing size. In a layer 800 high, a 400 panel at shown() 0.5
        // starts at y = 800 - 200 = 600.
        const int panelH = static_cast<int>(std::lround(panelHeight_));
        const double y = height - panelH * window_.shown();
        const graphene_point_t offset = GRAPHENE_POINT_INIT(0, static_cast<float>(std::round(y)));
        GskTransform *at = gsk_transform_translate(nullptr, &offset);
        // gtk_widget_allocate() takes ownership of the transform, so it is not freed here.
        gtk_widget_allocate(panel_, width, panelH, -1, at);
    }

    // The children top-leading in a column, centred on each other.
    void allocatePanel(int width, int)
    {
        if (!owner_) {
            return;
        }
        std::vector<std::pair<NodeView *, Size>> sizes;
        double widest = 0;
        for (NodeView *child : owner_->children()) {
            Proposal proposal;
            // Only the width is proposed, leaving each child free to choose its height. Content
            // taller than the panel is cut off by the clip in drawPanel().
            proposal.width = width;
            const Size s = child->sizeThatFits(proposal);
            widest = std::max(widest, s.width);
            sizes.emplace_back(child, s);
        }
        double y = 0;
        for (auto &[child, s] : sizes) {
            // Centring is against the widest child, not the panel: widths 200 and 100 give x = 0
            // and x = 50.
            owner_->placeChild(*child, Rect{(widest - s.width) / 2, y, s.width, s.height});
            y += s.height;
        }
    }

    Argb surface() const
    {
        const ColorScheme scheme = owner_ ? owner_->renderContext()->scheme : ColorScheme::light;
        const Argb colour = FerroUITheme::shared().resolve(scheme).surface;
        // A theme colour of 0 would be fully transparent and let the page show through, so white
        // takes its place.
        return colour ? colour : 0xFFFFFFFF;
    }

    void drawScrim(GtkSnapshot *snapshot)
    {
        const GdkRGBA dim{0, 0, 0, static_cast<float>(kScrimAlpha * window_.shown())};
        const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(scrim_)),
                                                       static_cast<float>(gtk_widget_get_height(scrim_)));
        gtk_snapshot_append_color(snapshot, &dim, &all);
    }

    void drawPanel(GtkSnapshot *snapshot)
    {
        const auto w = static_cast<float>(gtk_widget_get_width(panel_));
        const auto h = static_cast<float>(gtk_widget_get_height(panel_));
        GskRoundedRect shape;
        const graphene_size_t round = GRAPHENE_SIZE_INIT(kCornerRadius, kCornerRadius);
        const graphene_size_t square = GRAPHENE_SIZE_INIT(0, 0);
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
        gsk_rounded_rect_init(&shape, &bounds, &round, &round, &square, &square);
        // The fill and the children are drawn inside this clip, which keeps them out of the
        // rounded top corners. Each push needs its own pop: the first pop below ends the handle's
        // clip, the second this one.
        gtk_snapshot_push_rounded_clip(snapshot, &shape);
        const GdkRGBA fill = rgbaOf(surface());
        gtk_snapshot_append_color(snapshot, &fill, &shape.bounds);
        for (GtkWidget *c = gtk_widget_get_first_child(panel_); c; c = gtk_widget_get_next_sibling(c)) {
            gtk_widget_snapshot_child(panel_, c, snapshot);
        }
        // The grab handle, over the content as the platform draws it.
        GskRoundedRect handle;
        // A 36 by 5 bar, 5 below the top edge: a panel 400 wide puts it at x = 182. The radius of
        // 2.5 is half its height, which makes the ends round.
        const graphene_rect_t handleRect = GRAPHENE_RECT_INIT((w - 36) / 2, 5, 36, 5);
        gsk_rounded_rect_init_from_rect(&handle, &handleRect, 2.5f);
        const GdkRGBA grey{0.55f, 0.55f, 0.58f, 0.6f};
        gtk_snapshot_push_rounded_clip(snapshot, &handle);
        gtk_snapshot_append_color(snapshot, &grey, &handle.bounds);
        gtk_snapshot_pop(snapshot);
        gtk_snapshot_pop(snapshot);
    }

    NodePtr node_;
    // Must stay declared above anchor_ and layer_: members are initialised in declaration order,
    // and those two are read from it.
    WindowLayer window_; // shown(): 0 closed .. 1 at its detent
    GtkWidget *anchor_;
    GtkWidget *layer_;
    NodeView *owner_ = nullptr;
    GtkWidget *scrim_ = nullptr;
    GtkWidget *panel_ = nullptr;
    std::vector<GtkEventController *> controllers_;
    GtkEventController *escape_ = nullptr;
    GtkWidget *root_ = nullptr;
    bool visible_ = false;
    bool shownOnce_ = false;
    bool presented_ = false;
    bool dragging_ = false;
    double dragStart_ = 0;
    double panelHeight_ = -1;
};

} // namespace

std::unique_ptr<NodeContent> makeBottomSheetContent(const FerroUINode &node)
{
    return std::make_unique<BottomSheetContent>(node);
}

BottomSheetProbe bottomSheetProbe(GtkWidget *anchor)
{
    auto *self = static_cast<BottomSheetContent *>(WindowLayer::contentOf(anchor, kContentKey));
    return self ? self->probe() : BottomSheetProbe{};
}

} // namespace ferro
