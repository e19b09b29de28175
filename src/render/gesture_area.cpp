/*
 * Puts a vertical pan, a pinch and a swipe on a node's widget and turns them into writes to the
 * shared value store or events to the element bridge. attach creates the pan and then the optional
 * pinch and swipe, which join its group; update compares old and new properties and re-seeds or
 * rebuilds what changed. The GTK handlers read props_ when they run, so new ids take effect
 * without reconnecting. Gestures and press listener hold a raw pointer to the object, so the
 * destructor takes them off the widget. Two layout functions, registered once, stack the children.
 */
#include "gesture_area.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <string>

#include "element_bridge.h"
#include "gesture_machine.h"
#include "gesture_press_watch.h"
#include "shared_value_store.h"

namespace ferro {

namespace {

// A snapshot of the node's properties, kept so that update can compare old with new. An id of 0
// means absent: no shared value to write for panId and pinchId, no event to send for onPinchEnd
// and onSwipe.
struct AreaProps {
    uint32_t node = 0;
    int64_t panId = 0;
    double panInitial = 0;
    int64_t pinchId = 0;
    double pinchInitial = 1;
    double pinchMin = 0;
    double pinchMax = 0;
    uint32_t onPinchEnd = 0;
    uint32_t onSwipe = 0;
    int fingers = 1;
    std::string label;
    std::string hint;

    static AreaProps of(const FerroUINode &n)
    {
        const GenericProps &p = n.props;
        AreaProps a;
        a.node = n.id;
        a.panId = p.getInt("pan-y-id", 0);
        a.panInitial = p.getFloat("pan-y-initial", 0);
        a.pinchId = p.getInt("pinch-id", 0);
        a.pinchInitial = p.getFloat("pinch-initial", 1);
        a.pinchMin = p.getFloat("pinch-min", 0);
        a.pinchMax = p.getFloat("pinch-max", 0);
        a.onPinchEnd = static_cast<uint32_t>(p.getInt("on_pinch_end", 0));
        a.onSwipe = static_cast<uint32_t>(p.getInt("on_swipe", 0));
        // Fewer than one finger is no swipe GTK can recognise; one is meant.
        a.fingers = int(std::clamp<int64_t>(p.getInt("swipe-fingers", 1), 1, 10));
        a.label = p.getString("a11y_label", "");
        a.hint = p.getString("a11y_hint", "");
        return a;
    }
};

class GestureArea final : public NodeContent {
public:
    explicit GestureArea(const FerroUINode &node) : props_(AreaProps::of(node)) {}

    ~GestureArea() override
    {
        if (!widget_) {
            return;
        }
        if (PressWatch *watch = PressWatch::find(widget_)) {
            watch->setListener(PressWatch::Client::Area, {});
        }
        for (GtkGesture *g : {pan_, pinch_, swipe_}) {
            if (g) {
                gtk_widget_remove_controller(widget_, GTK_EVENT_CONTROLLER(g));
            }
        }
    }

    GtkWidget *widget() override { return nullptr; }
    bool hostsChildren() const override { return true; }
    bool hitsWholeFrame() const override { return true; }

    void attach(GtkWidget *nodeWidget) override
    {
        widget_ = nodeWidget;
        // The pan comes first because the pinch and the swipe are grouped with it. attach has to
        // run once per object: a second call would add another pan and lose the pointer to the
        // first.
        makePan();
        syncPinch();
        syncSwipe();
        syncAccessibility();
        // On appearance: a value already stored (by an earlier screen) stays.
        seedPan();
        seedPinch();
    }

    void update(const FerroUINode &node) override
    {
        const AreaProps old = props_;
        props_ = AreaProps::of(node);
        if (!widget_) {
            return;
        }
        SharedValueStore &store = SharedValueStore::shared();
        if (props_.panId != old.panId) {
            seedPan();
        }
        if (props_.pinchId != old.pinchId) {
            seedPinch();
        }
        // Unlike a new id, a changed initial value overwrites what is stored: going from 0 to 40
        // sets the shared value to 40 and starts the next drag there.
        if (props_.panInitial != old.panInitial && props_.panId != 0) {
            store.set(props_.panId, props_.panInitial);
            panTracker_.setStart(props_.panInitial);
        }
        if (props_.pinchInitial != old.pinchInitial && props_.pinchId != 0) {
            store.set(props_.pinchId, props_.pinchInitial);
        }
        syncPinch();
        syncSwipe();
        syncAccessibility();
    }

private:
    // Seeds the store when it has no value yet, then starts the tracker from what the store holds:
    // with an initial value of 0 and a stored 120, the next drag starts at 120.
    void seedPan()
    {
        if (props_.panId == 0) {
            return;
        }
        SharedValueStore &store = SharedValueStore::shared();
        if (!store.has(props_.panId)) {
            store.seed(props_.panId, props_.panInitial);
        }
        panTracker_.setStart(store.value(props_.panId));
    }

    void seedPinch()
    {
        if (props_.pinchId == 0) {
            return;
        }
        SharedValueStore &store = SharedValueStore::shared();
        if (!store.has(props_.pinchId)) {
            store.seed(props_.pinchId, props_.pinchInitial);
        }
    }

    // ---- pan ----

    void makePan()
    {
        // The pan exists even when panId is 0, as the other two gestures need it for their group;
        // its handlers test the id instead.
        pan_ = gtk_gesture_drag_new();
        g_signal_connect(pan_, "drag-begin", G_CALLBACK(+[](GtkGestureDrag *g, double, double, gpointer data) {
                             auto *self = static_cast<GestureArea *>(data);
                             if (self->props_.panId != 0) {
                                 // The area's own gesture: an enclosing tap
                                 // gives way, a child that took it first wins.
                                 gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                             }
                         }),
                         this);
        g_signal_connect(pan_, "drag-update", G_CALLBACK(+[](GtkGestureDrag *, double, double dy, gpointer data) {
                             auto *self = static_cast<GestureArea *>(data);
                             if (self->props_.panId != 0) {
                                 // dy is the distance from where the drag began, not from the last
                                 // event, which is why the tracker needs a start value.
                                 SharedValueStore::shared().set(self->props_.panId, self->panTracker_.update(dy));
                             }
                         }),
                         this);
        // An end and a cancel both leave the next drag starting where the
        // value is.
        g_signal_connect(pan_, "drag-end", G_CALLBACK(+[](GtkGestureDrag *, double, double, gpointer data) {
                             static_cast<GestureArea *>(data)->finishPan();
                         }),
                         this);
        g_signal_connect(pan_, "cancel", G_CALLBACK(+[](GtkGesture *, GdkEventSequence *, gpointer data) {
                             static_cast<GestureArea *>(data)->finishPan();
                         }),
                         this);
        gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(pan_));
        // A drag whose release never comes (a broken grab, the window left)
        // ends now, so the next one starts from the value and does not jump.
        PressWatch::on(widget_).setListener(PressWatch::Client::Area, [this](bool pressed, bool cancelled) {
            if (!pressed && cancelled) {
                for (GtkGesture *g : {pan_, pinch_, swipe_}) {
                    if (g) {
                        gtk_event_controller_reset(GTK_EVENT_CONTROLLER(g));
                    }
                }
                finishPan();
            }
        });
    }

    // Takes the value from the store, not from the last drag result, so a change written by
    // something else during the drag is kept.
    void finishPan()
    {
        if (props_.panId != 0) {
            panTracker_.end(SharedValueStore::shared().value(props_.panId));
        }
    }

    // ---- pinch ----

    void syncPinch()
    {
        // Set before the early returns, so new bounds also reach a pinch that is already running.
        pinchTracker_.setBounds(props_.pinchMin, props_.pinchMax);
        const bool wanted = props_.pinchId != 0 || props_.onPinchEnd != 0;
        if (!wanted) {
            if (pinch_) {
                // Closes a pinch in progress, so that a gesture made later does not inherit
                // pinching_. No event goes out, since onPinchEnd is 0 on this path.
                finishPinch();
                gtk_widget_remove_controller(widget_, GTK_EVENT_CONTROLLER(pinch_));
                pinch_ = nullptr;
            }
            return;
        }
        if (pinch_) {
            return;
        }
        pinch_ = gtk_gesture_zoom_new();
        g_signal_connect(pinch_, "scale-changed", G_CALLBACK(+[](GtkGestureZoom *, double scale, gpointer data) {
                             static_cast<GestureArea *>(data)->pinchChanged(scale);
                         }),
                         this);
        g_signal_connect(pinch_, "end", G_CALLBACK(+[](GtkGesture *, GdkEventSequence *, gpointer data) {
                             static_cast<GestureArea *>(data)->finishPinch();
                         }),
                         this);
        g_signal_connect(pinch_, "cancel", G_CALLBACK(+[](GtkGesture *, GdkEventSequence *, gpointer data) {
                             static_cast<GestureArea *>(data)->finishPinch();
                         }),
                         this);
        // Added to the widget before the grouping below, because GTK requires grouped gestures to
        // belong to the same widget.
        gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(pinch_));
        // Alongside the pan, never instead of it.
        gtk_gesture_group(pinch_, pan_);
    }

    // magnification is relative to the start of the pinch, while current is the scale reached so
    // far; the tracker combines them into the next scale. Without a pinchId the scale lives in the
    // tracker's localScale, so the end can still be reported with no shared value.
    void pinchChanged(double magnification)
    {
        SharedValueStore &store = SharedValueStore::shared();
        const double current = props_.pinchId != 0 ? store.value(props_.pinchId) : pinchTracker_.localScale;
        const std::optional<double> next = pinchTracker_.change(magnification, current);
        if (!next) {
            return;
        }
        pinching_ = true;
        if (props_.pinchId != 0) {
            store.set(props_.pinchId, *next);
        } else {
            pinchTracker_.localScale = *next;
        }
    }

    void finishPinch()
    {
        pinchTracker_.end();
        if (!pinching_) {
            return; // the end of a pinch that never changed anything, or a second end
        }
        // Cleared before the event is sent, so an end followed by a cancel reports once.
        pinching_ = false;
        const double scale = props_.pinchId != 0 ? SharedValueStore::shared().value(props_.pinchId)
                                                 : pinchTracker_.localScale;
        if (props_.onPinchEnd != 0) {
            FerroElementBridge::sendSliderChangeEvent(props_.onPinchEnd, props_.node, float(scale));
        }
    }

    // ---- swipe ----

    void syncSwipe()
    {
        // GTK fixes the number of points when a gesture is created, so going from 1 to 2 fingers
        // removes the old gesture here and the code below makes a new one. A change from one
        // onSwipe id to another keeps the gesture, as its handler reads props_.
        if (swipe_ && (props_.onSwipe == 0 || swipeFingers_ != props_.fingers)) {
            gtk_widget_remove_controller(widget_, GTK_EVENT_CONTROLLER(swipe_));
            swipe_ = nullptr;
        }
        if (props_.onSwipe == 0 || swipe_) {
            return;
        }
        swipeFingers_ = props_.fingers;
        swipe_ = GTK_GESTURE(g_object_new(GTK_TYPE_GESTURE_SWIPE, "n-points", guint(swipeFingers_), nullptr));
        g_signal_connect(swipe_, "swipe", G_CALLBACK(+[](GtkGestureSwipe *, double vx, double vy, gpointer data) {
                             auto *self = static_cast<GestureArea *>(data);
                             if (std::optional<SwipeDirection> d = swipeDirection(vx, vy)) {
                                 FerroElementBridge::sendTextChangeEvent(self->props_.onSwipe, self->props_.node,
                                                                         swipeName(*d));
                             }
                         }),
                         this);
        gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(swipe_));
        gtk_gesture_group(swipe_, pan_);
    }

    void syncAccessibility()
    {
        if (!props_.label.empty()) {
            gtk_accessible_update_property(GTK_ACCESSIBLE(widget_), GTK_ACCESSIBLE_PROPERTY_LABEL, props_.label.c_str(),
                                           -1);
        }
        if (!props_.hint.empty()) {
            gtk_accessible_update_property(GTK_ACCESSIBLE(widget_), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                           props_.hint.c_str(), -1);
        }
    }

    AreaProps props_;
    // Null until attach. Held without a reference, so the node's widget has to outlive this
    // object, whose destructor still uses it.
    GtkWidget *widget_ = nullptr;
    GtkGesture *pan_ = nullptr;
    GtkGesture *pinch_ = nullptr;
    GtkGesture *swipe_ = nullptr;
    int swipeFingers_ = 1;
    PanTracker panTracker_;
    PinchTracker pinchTracker_;
    bool pinching_ = false;
};

} // namespace

namespace {

// The area's children as a plain vertical stack: no gap, each one centred
// across the widest; not the node's flex container.
Size areaStackSize(const Proposal &p, FlexChildren children, const NodeList &)
{
    // Offers the width and leaves the height open. Children of 100 x 20 and 60 x 30 give 100 x 50,
    // and no children give 0 x 0.
    const Proposal each{p.width, std::nullopt};
    Size total{0, 0};
    for (FlexChild *c : children) {
        const Size s = c->sizeThatFits(each);
        total.width = std::max(total.width, s.width);
        total.height += s.height;
    }
    return total;
}

// Measures again, since the final width can differ from the one proposed for the size, and returns
// one frame per child in the same order. With bounds.x at 10 and widths of 100 and 60, the first
// child sits at 10 and the second at 10 + 20 = 30.
std::vector<Rect> areaStackPlace(const Rect &bounds, FlexChildren children, const NodeList &)
{
    const Proposal each{bounds.width, std::nullopt};
    std::vector<Size> sizes;
    sizes.reserve(children.size());
    double width = 0;
    for (FlexChild *c : children) {
        sizes.push_back(c->sizeThatFits(each));
        width = std::max(width, sizes.back().width);
    }
    std::vector<Rect> frames;
    frames.reserve(children.size());
    double y = bounds.y;
    for (const Size &s : sizes) {
        frames.push_back(Rect{bounds.x + (width - s.width) / 2, y, s.width, s.height});
        y += s.height;
    }
    return frames;
}

} // namespace

std::unique_ptr<NodeContent> makeGestureArea(const FerroUINode &node)
{
    static std::once_flag once;
    // Runs on the first creation, so the layout is registered before the first area's content
    // exists; later calls skip it.
    std::call_once(once, [] {
        registerContainerLayout("gesture_area", ContainerLayout{areaStackSize, areaStackPlace});
    });
    return std::make_unique<GestureArea>(node);
}

} // namespace ferro
