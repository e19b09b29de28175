/*
 * Turns pointer input on a widget into callback ids sent to PHP. One handler object per widget
 * lives in the widget's object data, and attaching again hands it the new ids. A drag gesture
 * feeds press, motion and release into a tap state machine, which answers with the results to send
 * and a deadline for the next timed one; a single timer wakes it then. Press down and press up go
 * through a separate member. An id of 0 means no callback.
 */
#include "click_handlers.h"

#include <mutex>

#include "element_bridge.h"
#include "gesture_machine.h"
#include "gesture_press_watch.h"
#include "interaction_clock.h"
#include "node_modifiers.h"
#include "node_widget.h"
#include "press_down_up.h"
#include "text_selection.h"
#include "ui_bridge.h"

namespace ferro {

namespace {

constexpr const char *kHandlersKey = "ferro-click-handlers";

// A missing property gives 0, which counts as no callback. An id of 4294967301 (2^32 + 5) comes
// out as 5.
uint32_t idProp(const GenericProps &props, std::string_view key)
{
    // The frame keeps the low 32 bits of whatever id PHP sent.
    return static_cast<uint32_t>(props.getInt(key, 0));
}

// In seconds, the unit of the interaction clock. The 400 ms stand when the widget has no settings,
// and a setting of 0 or less also falls back to 0.4; a setting of 250 gives 0.25.
double doubleTapInterval(GtkWidget *widget)
{
    int ms = 400;
    if (GtkSettings *s = gtk_widget_get_settings(widget)) {
        g_object_get(s, "gtk-double-click-time", &ms, nullptr);
    }
    return ms > 0 ? ms / 1000.0 : 0.4;
}

// The handlers on one widget.
class ClickHandlers {
public:
    explicit ClickHandlers(GtkWidget *widget) : widget_(widget), downUp_(widget) {}
    // The timer holds a bare pointer to this object, so it must not outlive it.
    ~ClickHandlers() { unschedule(); }

    void set(const ClickIds &ids, EventRoad road)
    {
        // The old ids are saved before they are overwritten, as downUp_ takes both sets. setTaps()
        // reads ids_, so it has to run after the assignment.
        const ClickIds old = ids_;
        ids_ = ids;
        road_ = road;
        downUp_.set(ids, old);
        setTaps();
    }

private:
    void sendPress(uint32_t callback)
    {
        if (road_ == EventRoad::UIBridge) {
            FerroUIBridge::sendPressEvent(callback, ids_.node);
        } else {
            FerroElementBridge::sendPressEvent(callback, ids_.node);
        }
    }

    void sendLongPress(uint32_t callback)
    {
        if (road_ == EventRoad::UIBridge) {
            FerroUIBridge::sendLongPressEvent(callback, ids_.node);
        } else {
            FerroElementBridge::sendLongPressEvent(callback, ids_.node);
        }
    }

    // ---- tap, double tap, long press: taken by the innermost ----

    void setTaps()
    {
        TapConfig config;
        config.tap = ids_.tap != 0;
        config.doubleTap = ids_.doubleTap != 0;
        config.longPress = ids_.longPress != 0;
        config.doubleTapInterval = doubleTapInterval(widget_);
        machine_.configure(config);
        const bool wanted = config.tap || config.doubleTap || config.longPress;
        if (!wanted) {
            if (gesture_) {
                // The widget owns the controller once it is added, so removing it can free the
                // gesture. The pointer is cleared with it, and the next call that wants taps
                // builds a new one.
                gtk_widget_remove_controller(widget_, GTK_EVENT_CONTROLLER(gesture_));
                gesture_ = nullptr;
                if (PressWatch *watch = PressWatch::find(widget_)) {
                    watch->setListener(PressWatch::Client::Taps, {});
                }
            }
            machine_.cancel();
            unschedule();
            return;
        }
        // The gesture stays in place across an id change so that a press under way goes on. The
        // new configuration may have moved the machine's deadline, so the timer is set again.
        if (gesture_) {
            schedule();
            return;
        }
        gesture_ = gtk_gesture_drag_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture_), GDK_BUTTON_PRIMARY);
        g_signal_connect(gesture_, "drag-begin", G_CALLBACK(+[](GtkGestureDrag *g, double x, double y, gpointer data) {
                             // Taken at once: an enclosing node's tap then
                             // sees nothing, a child that took it first wins.
                             gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                             auto *self = static_cast<ClickHandlers *>(data);
                             // Drag updates report offsets from the start point, so the start is
                             // kept to rebuild positions: (20, 30) with offset (3, -4) is (23,
                             // 26).
                             self->origin_ = TouchPoint(x, y);
                             self->run(self->machine_.press(self->origin_, interactionNow()));
                         }),
                         this);
        g_signal_connect(gesture_, "drag-update",
                         G_CALLBACK(+[](GtkGestureDrag *, double dx, double dy, gpointer data) {
                             auto *self = static_cast<ClickHandlers *>(data);
                             self->run(self->machine_.motion(self->moved(dx, dy), interactionNow()));
                         }),
                         this);
        g_signal_connect(gesture_, "drag-end", G_CALLBACK(+[](GtkGestureDrag *g, double dx, double dy, gpointer data) {
                             auto *self = static_cast<ClickHandlers *>(data);
                             GdkEventSequence *seq = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(g));
                             if (gtk_gesture_get_sequence_state(GTK_GESTURE(g), seq) != GTK_EVENT_SEQUENCE_CLAIMED) {
                                 // Someone else took the press: no tap.
                                 self->cancel();
                                 return;
                             }
                             self->run(self->machine_.release(self->moved(dx, dy), interactionNow()));
                         }),
                         this);
        g_signal_connect(gesture_, "cancel", G_CALLBACK(+[](GtkGesture *, GdkEventSequence *, gpointer data) {
                             static_cast<ClickHandlers *>(data)->cancel();
                         }),
                         this);
        gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(gesture_));
        // A touch taken away (a broken grab, the window left) is no tap,
        // whatever the gesture sees later.
        PressWatch::on(widget_).setListener(PressWatch::Client::Taps, [this](bool pressed, bool cancelled) {
            // An ordinary release is left to drag-end. The reset makes the gesture forget the
            // touch, and cancel() makes the machine and the timer forget it too.
            if (!pressed && cancelled && gesture_) {
                gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture_));
                cancel();
            }
        });
    }

    TouchPoint moved(double dx, double dy) const { return {origin_.x + dx, origin_.y + dy}; }

    void cancel()
    {
        machine_.cancel();
        unschedule();
    }

    // Sends what the machine answered, with the ids current at this moment, then sets the timer
    // again even for an empty answer, since an input can move the deadline.
    void run(const std::vector<TapResult> &results)
    {
        for (TapResult r : results) {
            switch (r) {
            case TapResult::Tap:
                sendPress(ids_.tap);
                break;
            case TapResult::DoubleTap:
                sendPress(ids_.doubleTap);
                break;
            case TapResult::LongPress:
                sendLongPress(ids_.longPress);
                break;
            }
        }
        schedule();
    }

    void schedule()
    {
        unschedule();
        const std::optional<double> due = machine_.deadline();
        if (!due) {
            return;
        }
        // A deadline already past gives 0, as a negative wait must not reach the unsigned
        // conversion. The cast drops the fraction, and the added 1 ms keeps the timer from firing
        // early: 0.2504 s becomes 251 ms.
        const double wait = std::max(0.0, *due - interactionNow());
        timer_ = g_timeout_add(
            guint(wait * 1000) + 1,
            +[](gpointer data) {
                auto *self = static_cast<ClickHandlers *>(data);
                // Cleared before run(), which passes through unschedule(): the source now running
                // ends by its return value and must not be removed by id as well.
                self->timer_ = 0;
                self->run(self->machine_.tick(interactionNow()));
                return gboolean(G_SOURCE_REMOVE);
            },
            this);
    }

    void unschedule()
    {
        if (timer_) {
            g_source_remove(timer_);
            timer_ = 0;
        }
    }

    // Not referenced: the widget owns this object through its data, so a reference would keep both
    // alive.
    GtkWidget *widget_;
    ClickIds ids_;
    EventRoad road_ = EventRoad::ElementBridge;
    PressDownUp downUp_;
    TapMachine machine_;
    GtkGesture *gesture_ = nullptr;
    TouchPoint origin_{};
    guint timer_ = 0;
};

void syncGestures(NodeView &view)
{
    attachClickHandlers(nodeViewWidget(view), nodeLevelClickIds(*view.node(), view.contentWidget() != nullptr),
                        EventRoad::ElementBridge);
}

} // namespace

ClickIds ClickIds::of(const FerroUINode &node)
{
    ClickIds ids;
    ids.node = node.id;
    ids.tap = node.onPress;
    ids.longPress = node.onLongPress;
    ids.doubleTap = idProp(node.props, "on_double_tap");
    ids.pressDown = idProp(node.props, "on_press_down");
    ids.pressUp = idProp(node.props, "on_press_up");
    return ids;
}

ClickIds nodeLevelClickIds(const FerroUINode &node, bool drawnByRenderer)
{
    ClickIds ids = ClickIds::of(node);
    if (!drawnByRenderer) {
        return ids;
    }
    if (node.type == "button") {
        ids.tap = 0;
    }
    return ids;
}

void attachClickHandlers(GtkWidget *widget, const ClickIds &ids, EventRoad road)
{
    auto *handlers = static_cast<ClickHandlers *>(g_object_get_data(G_OBJECT(widget), kHandlersKey));
    if (!handlers) {
        // A widget that never had a callback gets no object. One that has an object keeps it when
        // all ids go to 0, and set() then takes the tap gesture off.
        if (!ids.any()) {
            return;
        }
        handlers = new ClickHandlers(widget);
        g_object_set_data_full(G_OBJECT(widget), kHandlersKey, handlers,
                               [](gpointer data) { delete static_cast<ClickHandlers *>(data); });
    }
    handlers->set(ids, road);
}

void installGestureModifiers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        NodeModifierHooks gestures;
        gestures.mounted = gestures.updated = syncGestures;
        setNodeModifier(ModifierSlot::Gesture, std::move(gestures));
        NodeModifierHooks selection;
        selection.mounted = selection.updated = syncTextSelection;
        setNodeModifier(ModifierSlot::TextSelection, std::move(selection));
    });
}

} // namespace ferro
