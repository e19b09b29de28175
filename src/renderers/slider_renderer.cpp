/*
 * Connects a horizontal GtkScale to a node's properties and to a SliderSync, which holds the value
 * to be shown. A node update runs apply, which sets range, step and sensitivity, hands the
 * published value to the sync object and then lets show write the result to the widget. A move by
 * the user arrives as change-value, is snapped, goes to the sync object and is shown the same way,
 * while reports leave through the send callback. Pointer events track whether a drag is on; its
 * end, or the loss of focus, flushes what waits.
 */
#include "slider_renderer.h"

#include <optional>

#include "accessibility.h"
#include "control_look.h"
#include "css_text.h"
#include "element_bridge.h"
#include "main_loop_clock.h"
#include "slider_sync.h"
#include "slider_values.h"
#include "widget_css.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-slider-content";

class SliderContent final : public NodeContent {
public:
    explicit SliderContent(const FerroUINode &node)
        : node_(&node), sync_(
                            mainLoopClock(),
                            [this](uint32_t callback, float value) {
                                // The id is read when the report is sent, so one that was held
                                // back carries the id of the latest node.
                                FerroElementBridge::sendSliderChangeEvent(callback, node_->id, value);
                            },
                            node.id),
          theme_([this] { restyle(); })
    {
        scale_ = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, nullptr);
        css_.emplace(scale_);
        // Holds a reference of our own, so the scale is still there for the destructor to
        // disconnect from, even when its parent has let go of it.
        g_object_ref_sink(scale_);
        gtk_scale_set_draw_value(GTK_SCALE(scale_), FALSE);
        // -1 turns off the range's own rounding, so snapSliderValue gets the value as it was
        // moved.
        gtk_range_set_round_digits(GTK_RANGE(scale_), -1);
        gtk_widget_set_hexpand(scale_, TRUE);
        g_object_set_data(G_OBJECT(scale_), kContentKey, this);
        changeId_ = g_signal_connect(scale_, "change-value", G_CALLBACK(onChangeValue), this);

        GtkEventController *legacy = gtk_event_controller_legacy_new();
        // The capture phase comes before the range's own handling of a press, so dragging_ is
        // already set when the change-value caused by that press arrives.
        gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
        g_signal_connect(legacy, "event", G_CALLBACK(onPointer), this);
        gtk_widget_add_controller(scale_, legacy);
        GtkEventController *focus = gtk_event_controller_focus_new();
        g_signal_connect_swapped(focus, "leave", G_CALLBACK(+[](SliderContent *self) {
                                     self->dragging_ = false;
                                     self->sync_.flush(self->settings());
                                 }),
                                 this);
        gtk_widget_add_controller(scale_, focus);
        controllers_ = {legacy, focus};

        apply();
    }
    ~SliderContent() override
    {
        // A debounce still waiting is reported now rather than lost.
        sync_.dispose();
        // The scale owns the controllers and can outlive this object, while their handlers hold a
        // pointer to it.
        for (GtkEventController *c : controllers_) {
            g_signal_handlers_disconnect_by_data(c, this);
        }
        g_signal_handler_disconnect(scale_, changeId_);
        // With the key cleared, sliderDebouncePending answers false for a scale whose content is
        // gone.
        g_object_set_data(G_OBJECT(scale_), kContentKey, nullptr);
        g_object_unref(scale_);
    }

    GtkWidget *widget() override { return scale_; }
    bool fillsProposedWidth() const override { return true; }
    void update(const FerroUINode &node) override
    {
        node_ = &node;
        apply();
    }
    void colorSchemeChanged(ColorScheme scheme) override
    {
        scheme_ = scheme;
        restyle();
    }

    bool pending() const { return sync_.pending(); }

private:
    // Read from the node on each call, so a new mode, wait or callback id applies from the next
    // change, publish or flush on.
    SliderSettings settings() const
    {
        const GenericProps &p = node_->props;
        return SliderSettings{parseSyncMode(p.getString("sync_mode", "live")), p.getInt("debounce_ms", 300),
                              uint32_t(p.getCallbackId("on_change"))};
    }

    void apply()
    {
        const GenericProps &p = node_->props;
        range_ = sliderRange(p.getFloat("min", 0), p.getFloat("max", 1));
        step_ = p.getFloat("step", 0);
        GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(scale_));
        // Without a step, keys move by a hundredth of the range: 0 to 50 gives 0.5, and 5 for a
        // page. step_ itself stays as it is, so snapping still leaves such values free.
        const double step = step_ > 0 ? step_ : (range_.upper - range_.lower) / 100.0;
        // The adjustment clamps its value to its bounds, so the new range has to be in place
        // before show() writes the value. The one passed here just carries over what was there.
        gtk_adjustment_configure(adj, gtk_adjustment_get_value(adj), range_.lower, range_.upper, step, step * 10, 0);
        gtk_widget_set_sensitive(scale_, !p.getBool("disabled") && range_.usable);
        // Must come before show(), which reads its value back from the sync object.
        sync_.published(double(p.getFloat("value", 0)), settings());
        show();
        applyA11yLabel(scale_, p.getString("a11y_label"));
        applyA11yHint(scale_, p.getString("a11y_hint"));
        restyle();
    }

    // What the core holds, on the widget (no signal: change-value is only
    // for the user's moves).
    void show()
    {
        gtk_range_set_value(GTK_RANGE(scale_), sync_.shown());
        applyA11yValue(scale_, sliderA11yValue(sync_.shown()));
    }

    void restyle()
    {
        const Argb primary = FerroUITheme::shared().resolve(scheme_).primary;
        css_->set("scale trough highlight { background-color: " + cssColor(primary) +
                  "; border-color: " + cssColor(primary) + "; }");
    }

    static gboolean onChangeValue(GtkRange *, GtkScrollType, double value, gpointer data)
    {
        auto *self = static_cast<SliderContent *>(data);
        // With a range of 0 to 1 and a step of 0.25, a move to 0.4 becomes 0.5, and show() puts
        // the handle there.
        const double snapped = snapSliderValue(value, self->range_, self->step_);
        self->sync_.userChanged(snapped, self->settings(), self->dragging_);
        self->show();
        return TRUE; // the value is ours to set
    }

    static gboolean onPointer(GtkEventControllerLegacy *, GdkEvent *event, gpointer data)
    {
        auto *self = static_cast<SliderContent *>(data);
        switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
            if (gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY) {
                self->dragging_ = true;
            }
            break;
        case GDK_TOUCH_BEGIN:
            self->dragging_ = true;
            break;
        case GDK_BUTTON_RELEASE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
        // A cancelled touch or a broken grab ends the drag as well. Otherwise dragging_ would stay
        // set, and a later key press would be taken for part of a drag and not flushed at once.
        case GDK_GRAB_BROKEN:
            if (self->dragging_) {
                self->dragging_ = false;
                self->sync_.flush(self->settings());
            }
            break;
        default:
            break;
        }
        // The event is only observed; the range still needs it to move the handle.
        return GDK_EVENT_PROPAGATE;
    }

    const FerroUINode *node_; // held by the node view as long as this lives
    SliderSync sync_;
    ThemeWatch theme_;
    // Optional because it needs the scale, which is not made until the constructor's body.
    std::optional<WidgetCss> css_;
    GtkWidget *scale_ = nullptr;
    std::vector<GtkEventController *> controllers_;
    gulong changeId_ = 0;
    SliderRange range_;
    double step_ = 0;
    bool dragging_ = false;
    ColorScheme scheme_ = ColorScheme::light;
};

} // namespace

std::unique_ptr<NodeContent> makeSliderContent(const FerroUINode &node)
{
    return std::make_unique<SliderContent>(node);
}

bool sliderDebouncePending(GtkWidget *contentWidget)
{
    auto *c = static_cast<SliderContent *>(g_object_get_data(G_OBJECT(contentWidget), kContentKey));
    // Null data, from a widget that carries no slider content, counts as nothing waiting.
    return c && c->pending();
}

} // namespace ferro
