/*
 * Keeps a spring per widget that follows its press and turns it into opacity and a transform. The
 * modifier hooks drive it: sync creates, updates or drops the Feedback stored on the widget, and
 * transform adds its look when the node is placed. In between, a press edge retargets the spring
 * and a tick callback asks for new placements until it settles. The look is computed from the
 * clock at each read, so no frame state is stored.
 */
#include "press_feedback.h"

#include <mutex>

#include "gesture_press_watch.h"
#include "interaction_clock.h"
#include "node_modifiers.h"
#include "node_widget.h"

namespace ferro {

namespace {

constexpr const char *kFeedbackKey = "ferro-press-feedback";

class Feedback {
public:
    explicit Feedback(GtkWidget *widget) : widget_(widget) {}
    // The tick callback holds a bare pointer to this object, so it has to be removed before the
    // object goes.
    ~Feedback() { stopTicking(); }

    void setProps(const PressFeedbackProps &props)
    {
        props_ = props;
        relayout();
    }

    void pressed(bool on)
    {
        pressed_ = on;
        // A release in mid-spring only changes the target; the spring object carries on instead of
        // being replaced.
        spring_.setTarget(on ? 1 : 0, interactionNow());
        if (!gtk_widget_get_mapped(widget_)) {
            // Gone from the window: nothing to draw, start from rest.
            spring_ = PressSpring();
            stopTicking();
            return;
        }
        startTicking();
        relayout();
    }

    PressLook look() const { return props_.look(spring_.value(interactionNow())); }
    bool isPressed() const { return pressed_; }
    bool moving() const { return tick_ != 0; }

    GskTransform *transform(GskTransform *t, int width, int height) const
    {
        const PressLook l = look();
        // The shift is applied outside the scale, so translateY moves the node by its full amount
        // whatever the scale.
        if (l.translateY != 0) {
            graphene_point_t p = GRAPHENE_POINT_INIT(0.f, float(l.translateY));
            t = gsk_transform_translate(t, &p);
        }
        if (l.scale != 1) {
            // Scaling about the centre: at 100 x 40 and scale 0.9, the corner (0, 0) lands on (5,
            // 2) and (100, 40) on (95, 38). Without the two translations the node would shrink
            // toward its top left corner.
            graphene_point_t c = GRAPHENE_POINT_INIT(width / 2.f, height / 2.f);
            graphene_point_t back = GRAPHENE_POINT_INIT(-width / 2.f, -height / 2.f);
            t = gsk_transform_translate(t, &c);
            t = gsk_transform_scale(t, float(l.scale), float(l.scale));
            t = gsk_transform_translate(t, &back);
        }
        return t;
    }

    void stopTicking()
    {
        if (tick_) {
            gtk_widget_remove_tick_callback(widget_, tick_);
            tick_ = 0;
        }
    }

private:
    void startTicking()
    {
        if (tick_) {
            return;
        }
        tick_ = gtk_widget_add_tick_callback(
            widget_,
            +[](GtkWidget *, GdkFrameClock *, gpointer data) {
                auto *self = static_cast<Feedback *>(data);
                // Placing comes before the settled check, so the last tick also updates the look.
                self->relayout();
                if (self->spring_.settled(interactionNow())) {
                    // Returning G_SOURCE_REMOVE ends the callback, so its id is forgotten here;
                    // stopTicking must not remove it again, and the next press can start a new
                    // one.
                    self->tick_ = 0;
                    return gboolean(G_SOURCE_REMOVE);
                }
                return gboolean(G_SOURCE_CONTINUE);
            },
            this, nullptr);
    }

    void relayout()
    {
        gtk_widget_set_opacity(widget_, look().opacity);
        // The look is part of where the parent places the node.
        if (GtkWidget *parent = gtk_widget_get_parent(widget_)) {
            gtk_widget_queue_allocate(parent);
        }
    }

    GtkWidget *widget_;
    PressFeedbackProps props_;
    PressSpring spring_;
    bool pressed_ = false;
    guint tick_ = 0;
};

Feedback *feedbackOf(GtkWidget *widget)
{
    return static_cast<Feedback *>(g_object_get_data(G_OBJECT(widget), kFeedbackKey));
}

PressFeedbackProps propsOf(const FerroUINode &node)
{
    // The values are positional: scale, opacity, translate y. A missing property reads as 0.
    return {node.props.getFloat("press-scale", 0), node.props.getFloat("press-opacity", 0),
            node.props.getFloat("press-translate-y", 0)};
}

void sync(NodeView &view)
{
    GtkWidget *widget = nodeViewWidget(view);
    const PressFeedbackProps props = propsOf(*view.node());
    Feedback *feedback = feedbackOf(widget);
    if (!props.active()) {
        if (feedback) {
            if (PressWatch *watch = PressWatch::find(widget)) {
                // The listener captured the raw Feedback pointer, so it is cleared before the data
                // is dropped below.
                watch->setListener(PressWatch::Client::Feedback, {});
            }
            feedback->stopTicking();
            // Setting null runs the destroy function, which deletes the Feedback; the pointer is
            // dead from here on.
            g_object_set_data(G_OBJECT(widget), kFeedbackKey, nullptr);
            gtk_widget_set_opacity(widget, 1);
            if (GtkWidget *parent = gtk_widget_get_parent(widget)) {
                gtk_widget_queue_allocate(parent);
            }
        }
        return;
    }
    if (!feedback) {
        feedback = new Feedback(widget);
        g_object_set_data_full(G_OBJECT(widget), kFeedbackKey, feedback,
                               [](gpointer data) { delete static_cast<Feedback *>(data); });
        PressWatch::on(widget).setListener(PressWatch::Client::Feedback,
                                           [feedback](bool pressed, bool) { feedback->pressed(pressed); });
    }
    // New props leave the spring alone, so an update during a press continues from the same point
    // with the new amounts.
    feedback->setProps(props);
}

GskTransform *transform(NodeView &view, GskTransform *t, int width, int height)
{
    if (Feedback *f = feedbackOf(nodeViewWidget(view))) {
        return f->transform(t, width, height);
    }
    return t;
}

} // namespace

void installPressFeedback()
{
    static std::once_flag once;
    std::call_once(once, [] {
        NodeModifierHooks hooks;
        // One function serves both hooks, because sync decides from the props and the stored
        // Feedback what to do.
        hooks.mounted = hooks.updated = sync;
        hooks.transform = transform;
        setNodeModifier(ModifierSlot::PressFeedback, std::move(hooks));
    });
}

std::optional<PressFeedbackState> pressFeedbackOf(GtkWidget *nodeWidget)
{
    if (Feedback *f = feedbackOf(nodeWidget)) {
        return PressFeedbackState{f->isPressed(), f->moving(), f->look()};
    }
    return std::nullopt;
}

} // namespace ferro
