#include "click_handlers.h"

#include <mutex>

#include "element_bridge.h"
#include "gesture_machine.h"
#include "gesture_press_watch.h"
#include "interaction_clock.h"
#include "node_modifiers.h"
#include "node_widget.h"
#include "ui_bridge.h"

namespace ferro {

namespace {

constexpr const char *kHandlersKey = "ferro-click-handlers";

uint32_t idProp(const GenericProps &props, std::string_view key)
{
    // The frame keeps the low 32 bits of whatever id PHP sent.
    return static_cast<uint32_t>(props.getInt(key, 0));
}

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
    explicit ClickHandlers(GtkWidget *widget) : widget_(widget) {}
    ~ClickHandlers() { unschedule(); }

    void set(const ClickIds &ids, EventRoad road)
    {
        const ClickIds old = ids_;
        ids_ = ids;
        road_ = road;
        setDownUp(old);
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

    // ---- press down and up: watched, never taken ----

    void setDownUp(const ClickIds &old)
    {
        const bool wanted = ids_.pressDown || ids_.pressUp;
        PressWatch *watch = wanted ? &PressWatch::on(widget_) : PressWatch::find(widget_);
        if (!watch) {
            return;
        }
        if (!wanted) {
            // Callbacks gone mid-press: the press they saw start still ends.
            if (pairing_.end() && old.pressUp) {
                sendDownUp(old.pressUp, old.node);
            }
            watch->setListener(PressWatch::Client::DownUp, {});
            return;
        }
        watch->setListener(PressWatch::Client::DownUp, [this](bool pressed, bool) {
            if (pressed) {
                if (pairing_.begin() && ids_.pressDown) {
                    sendDownUp(ids_.pressDown, ids_.node);
                }
            } else if (pairing_.end() && ids_.pressUp) {
                sendDownUp(ids_.pressUp, ids_.node);
            }
        });
    }

    // Down and up always take the element bridge's writer.
    static void sendDownUp(uint32_t callback, uint32_t node) { FerroElementBridge::sendPressEvent(callback, node); }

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
        const double wait = std::max(0.0, *due - interactionNow());
        timer_ = g_timeout_add(
            guint(wait * 1000) + 1,
            +[](gpointer data) {
                auto *self = static_cast<ClickHandlers *>(data);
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

    GtkWidget *widget_;
    ClickIds ids_;
    EventRoad road_ = EventRoad::ElementBridge;
    PressPairing pairing_;
    TapMachine machine_;
    GtkGesture *gesture_ = nullptr;
    TouchPoint origin_{};
    guint timer_ = 0;
};

bool isEditable(GtkWidget *w)
{
    for (; w; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_EDITABLE(w) || GTK_IS_TEXT_VIEW(w)) {
            return true;
        }
    }
    return false;
}

void applySelection(GtkWidget *widget, bool on)
{
    for (GtkWidget *c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        if (NodeView *v = nodeViewOf(c); v && v->node()->props.has("selectable")) {
            continue; // sets its own
        }
        if (GTK_IS_LABEL(c)) {
            gtk_label_set_selectable(GTK_LABEL(c), on);
        }
        applySelection(c, on);
    }
}

void syncTextSelection(NodeView &view)
{
    const GenericProps &props = view.node()->props;
    if (props.has("selectable")) {
        applySelection(nodeViewWidget(view), props.getInt("selectable", 0) == 1);
    }
}

void syncGestures(NodeView &view)
{
    attachClickHandlers(nodeViewWidget(view), nodeLevelClickIds(*view.node(), view.contentWidget() != nullptr),
                        EventRoad::ElementBridge);
}

// The keyboard-dismissing tap of one screen.
struct KeyboardDismissal {
    TapMachine machine{TapConfig{.tap = true}};
    GtkWidget *focusAtPress = nullptr; // only compared, never used
    bool pressed = false;

    void handle(GtkWidget *widget, GdkEvent *event)
    {
        GtkRoot *root = gtk_widget_get_root(widget);
        if (!root) {
            return;
        }
        double ex = 0, ey = 0;
        gdk_event_get_position(event, &ex, &ey);
        const TouchPoint at{ex, ey};
        switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_TOUCH_BEGIN:
            if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS &&
                gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) {
                return;
            }
            pressed = true;
            focusAtPress = gtk_root_get_focus(root);
            machine.press(at, interactionNow());
            break;
        case GDK_MOTION_NOTIFY:
        case GDK_TOUCH_UPDATE:
            if (pressed) {
                machine.motion(at, interactionNow());
            }
            break;
        case GDK_BUTTON_RELEASE:
        case GDK_TOUCH_END: {
            if (!pressed) {
                return;
            }
            pressed = false;
            if (machine.release(at, interactionNow()).empty()) {
                return;
            }
            GtkWidget *focus = gtk_root_get_focus(root);
            if (!focus || !isEditable(focus)) {
                return; // no text editing to end
            }
            double sx = 0, sy = 0;
            gtk_native_get_surface_transform(GTK_NATIVE(root), &sx, &sy);
            GtkWidget *hit = gtk_widget_pick(GTK_WIDGET(root), ex - sx, ey - sy, GTK_PICK_DEFAULT);
            const bool focusedByThisTap = focus != focusAtPress;
            if (dismissesKeyboard(isEditable(hit), focusedByThisTap)) {
                gtk_root_set_focus(root, nullptr);
            }
            break;
        }
        case GDK_TOUCH_CANCEL:
        case GDK_GRAB_BROKEN:
            pressed = false;
            machine.cancel();
            break;
        default:
            break;
        }
    }
};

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

std::optional<bool> textSelectionFor(GtkWidget *widget)
{
    for (GtkWidget *w = widget; w; w = gtk_widget_get_parent(w)) {
        if (NodeView *v = nodeViewOf(w); v && v->node()->props.has("selectable")) {
            return v->node()->props.getInt("selectable", 0) == 1;
        }
    }
    return std::nullopt;
}

void dismissesKeyboardOnTap(GtkWidget *widget)
{
    auto *state = new KeyboardDismissal;
    GtkEventController *legacy = gtk_event_controller_legacy_new();
    // Capture phase, never handled: the content's own gestures still get
    // every tap.
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    g_signal_connect_data(
        legacy, "event", G_CALLBACK(+[](GtkEventControllerLegacy *c, GdkEvent *event, gpointer data) {
            static_cast<KeyboardDismissal *>(data)->handle(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c)),
                                                           event);
            return gboolean(GDK_EVENT_PROPAGATE);
        }),
        state, [](gpointer data, GClosure *) { delete static_cast<KeyboardDismissal *>(data); }, GConnectFlags(0));
    gtk_widget_add_controller(widget, legacy);
}

} // namespace ferro
