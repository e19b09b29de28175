/*
 * Animates a node by keeping a motion on its widget and reading it back when the node is placed
 * and drawn. Mounting, updating and a write to a bound shared value all run evaluate, which builds
 * a spec and hands it to the widget's state; that state starts a frame tick while the motion runs.
 * The transform and snapshot hooks only read the motion's current values. Widgets that never had
 * an animated value carry no state, so those hooks return early for them.
 */
#include "node_animation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "motion_setting.h"
#include "node_modifiers.h"
#include "node_widget.h"

namespace ferro {

namespace {

constexpr const char *kStateKey = "ferro-node-animation";

std::function<double()> &clockOverride()
{
    static std::function<double()> clock;
    return clock;
}

} // namespace

double animationClockNow(GtkWidget *widget)
{
    if (const auto &clock = clockOverride()) {
        return clock();
    }
    // Frame time while the widget is on screen (every node of a frame sees
    // the same instant); the monotonic clock it is based on before that.
    GdkFrameClock *frameClock = gtk_widget_get_frame_clock(widget);
    const gint64 us = frameClock ? gdk_frame_clock_get_frame_time(frameClock) : g_get_monotonic_time();
    return double(us) / 1e6;
}

namespace {

// Adds the time from construction to destruction to our work.
class WorkTimer {
public:
    WorkTimer() : start_(std::chrono::steady_clock::now()) {}
    ~WorkTimer()
    {
        nodeAnimationStats().workNanoseconds += uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Declared ahead because the shared-value observers inside the class call it, while its body needs
// the complete class.
void evaluate(NodeView &view);

// One animated node's motion, its shared-value subscriptions and its frame
// tick; lives from the node's first animated value to the widget's destroy.
class AnimationState {
public:
    explicit AnimationState(GtkWidget *widget)
        : widget_(widget), motion_([widget] { return animationClockNow(widget); })
    {
        g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget *w, gpointer) {
                             g_object_set_data(G_OBJECT(w), kStateKey, nullptr); // deletes the state
                         }),
                         nullptr);
        // Animations switched back on: a loop that stood still runs again.
        settings_ = gtk_widget_get_settings(widget);
        // Only switching on is handled here; switching off is noticed by the tick of a motion
        // still running. The handler holds a raw pointer to this state, so the destructor has to
        // disconnect it.
        settingsHandler_ = g_signal_connect_swapped(settings_, "notify::gtk-enable-animations",
                                                    G_CALLBACK(+[](AnimationState *self) {
                                                        if (!!animationsOn(self->widget_)) {
                                                            self->apply(self->lastSpec_);
                                                        }
                                                    }),
                                                    this);
    }

    // Settings, store and tick callback each hold a raw pointer to this object, so all three are
    // released before it goes. This runs inside the widget's destroy signal, while the widget can
    // still take the removal.
    ~AnimationState()
    {
        g_signal_handler_disconnect(settings_, settingsHandler_);
        unobserveAll();
        if (tickId_) {
            gtk_widget_remove_tick_callback(widget_, tickId_);
        }
    }

    AnimationState(const AnimationState &) = delete;
    AnimationState &operator=(const AnimationState &) = delete;

    const NodeMotion &motion() const { return motion_; }

    // The spec is kept because the tick and the settings handler apply it again when animations
    // are switched off or on. The motion takes it before changed() asks whether it is running, as
    // that answer decides if a tick is needed.
    void apply(const AnimationSpec &spec)
    {
        lastSpec_ = spec;
        motion_.apply(spec, !animationsOn(widget_));
        observe(spec);
        changed();
    }

    static gboolean tick(GtkWidget *, GdkFrameClock *, gpointer data)
    {
        WorkTimer timer;
        auto *self = static_cast<AnimationState *>(data);
        ++nodeAnimationStats().ticks;
        // Animations were switched off in mid-run: the same spec is applied again as reduced
        // motion, and the running check below then sees the result.
        if (self->motion_.running() && !animationsOn(self->widget_)) {
            self->motion_.apply(self->lastSpec_, true);
        }
        // Queued before the running check, so the frame on which the motion stops is drawn too.
        self->queueRedraw();
        if (!self->motion_.running()) {
            // Returning G_SOURCE_REMOVE drops the callback, so the id is cleared: the destructor
            // must not remove it again, and changed() can add a new one.
            self->tickId_ = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

private:
    // The transform lives in the parent's allocation of this node.
    void queueRedraw()
    {
        if (GtkWidget *parent = gtk_widget_get_parent(widget_)) {
            gtk_widget_queue_allocate(parent);
        }
        gtk_widget_queue_draw(widget_);
    }

    void changed()
    {
        queueRedraw();
        // At most one tick per widget, however many specs arrive while it runs.
        if (motion_.running() && !tickId_) {
            tickId_ = gtk_widget_add_tick_callback(widget_, &AnimationState::tick, this, nullptr);
        }
    }

    // Hear the writes of exactly the ids the bindings read.
    void observe(const AnimationSpec &spec)
    {
        std::vector<int64_t> ids;
        for (const auto &id : spec.boundIds) {
            // Empty entries and repeats are skipped, so bindings of 7, none, 7, 3 subscribe to 7
            // and 3, and one write evaluates the node once.
            if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) {
                ids.push_back(*id);
            }
        }
        // With unchanged ids the subscriptions stay in place. This is also the usual path when
        // evaluate was called from one of these observers, which then isn't removed during its own
        // call.
        if (ids == ids_) {
            return;
        }
        unobserveAll();
        ids_ = std::move(ids);
        SharedValueStore &store = SharedValueStore::shared();
        for (int64_t id : ids_) {
            tokens_.push_back(store.observe(id, [this](int64_t, double) {
                ++nodeAnimationStats().sharedValueUpdates;
                // The written value is ignored: evaluate reads the store afresh for the whole
                // spec.
                if (NodeView *view = nodeViewOf(widget_)) {
                    evaluate(*view);
                }
            }));
        }
    }

    void unobserveAll()
    {
        for (SharedValueStore::Token t : tokens_) {
            SharedValueStore::shared().unobserve(t);
        }
        tokens_.clear();
        ids_.clear();
    }

    GtkWidget *widget_;
    GtkSettings *settings_ = nullptr;
    gulong settingsHandler_ = 0;
    NodeMotion motion_;
    AnimationSpec lastSpec_;
    std::vector<int64_t> ids_;
    std::vector<SharedValueStore::Token> tokens_;
    guint tickId_ = 0;
};

AnimationState *stateOf(GtkWidget *widget)
{
    return static_cast<AnimationState *>(g_object_get_data(G_OBJECT(widget), kStateKey));
}

void evaluate(NodeView &view)
{
    WorkTimer timer;
    GtkWidget *widget = nodeViewWidget(view);
    const FerroUINode &node = *view.node();
    const AnimationSpec spec = animationSpecFor(node.style, node.props, SharedValueStore::shared());
    AnimationState *state = stateOf(widget);
    if (!state) {
        // Only a node without state can skip here. An existing state also receives a pass-through
        // spec, so its motion learns that the animated values are gone.
        if (spec.passThrough) {
            return; // most nodes: nothing to hold
        }
        state = new AnimationState(widget);
        // The widget owns the state from here on; clearing the key, as the destroy handler does,
        // deletes it.
        g_object_set_data_full(G_OBJECT(widget), kStateKey, state,
                               [](gpointer p) { delete static_cast<AnimationState *>(p); });
    }
    state->apply(spec);
}

// A scale of 0 cannot be inverted, and GTK inverts the transform to find
// what the pointer is over.
double invertibleScale(double s)
{
    // The sign is kept, so a mirrored node stays mirrored: 0 becomes 0.0001, -0.00005 becomes
    // -0.0001, and 0.5 is left alone.
    constexpr double tiny = 1e-4;
    return std::abs(s) < tiny ? (s < 0 ? -tiny : tiny) : s;
}

// Each gsk_transform call consumes the transform it is given, so t must take every result. The
// step added last acts on the node first: a 100 wide node at scale 2 has its left edge moved from
// 0 to -50, scaled to -100, then moved back to -50, so it grows evenly about its centre.
GskTransform *transformFor(NodeView &view, GskTransform *t, int width, int height)
{
    const AnimationState *state = stateOf(nodeViewWidget(view));
    if (!state || state->motion().passThrough()) {
        return t;
    }
    WorkTimer timer;
    const AnimatableSnapshot v = state->motion().values();
    // Scale and rotation about the centre, then the offset, which is
    // neither scaled nor rotated.
    if (v.translateX != 0 || v.translateY != 0) {
        const graphene_point_t by = GRAPHENE_POINT_INIT(float(v.translateX), float(v.translateY));
        t = gsk_transform_translate(t, &by);
    }
    if (v.rotate != 0 || v.scale != 1) {
        const graphene_point_t centre = GRAPHENE_POINT_INIT(width / 2.0f, height / 2.0f);
        const graphene_point_t back = GRAPHENE_POINT_INIT(-width / 2.0f, -height / 2.0f);
        t = gsk_transform_translate(t, &centre);
        if (v.rotate != 0) {
            // Whole turns are dropped before narrowing to float, so 765 degrees becomes 45 and a
            // long-running rotation keeps its precision.
            t = gsk_transform_rotate(t, float(std::fmod(v.rotate, 360.0)));
        }
        if (v.scale != 1) {
            const float s = float(invertibleScale(v.scale));
            t = gsk_transform_scale(t, s, s);
        }
        t = gsk_transform_translate(t, &back);
    }
    return t;
}

void snapshotWithOpacity(NodeView &view, GtkSnapshot *snapshot, const NodeModifierHooks::DrawInner &inner)
{
    const AnimationState *state = stateOf(nodeViewWidget(view));
    if (!state || state->motion().passThrough()) {
        inner(snapshot);
        return;
    }
    double opacity = 1;
    {
        // The timer's scope ends before inner() runs, so the node's own drawing isn't counted as
        // animation work. The cap turns an overshoot such as 1.05 into plain opaque drawing.
        WorkTimer timer;
        opacity = std::min(1.0, state->motion().values().opacity);
    }
    // At zero or below, the node's content is not drawn at all.
    if (!(opacity > 0)) {
        return;
    }
    // The opacity group is pushed only for partial values; an opaque node is drawn directly.
    if (opacity < 1) {
        gtk_snapshot_push_opacity(snapshot, opacity);
        inner(snapshot);
        gtk_snapshot_pop(snapshot);
        return;
    }
    inner(snapshot);
}

} // namespace

// Mount and update share evaluate, as it creates the state on demand and otherwise applies the new
// spec to the old one.
void installNodeAnimation()
{
    NodeModifierHooks hooks;
    hooks.mounted = evaluate;
    hooks.updated = evaluate;
    hooks.transform = transformFor;
    hooks.snapshot = snapshotWithOpacity;
    setNodeModifier(ModifierSlot::Animation, std::move(hooks));
}

void setNodeAnimationClock(std::function<double()> clock) { clockOverride() = std::move(clock); }

// The pointer belongs to the widget's state and is dead once the widget is destroyed, so callers
// should not keep it.
const NodeMotion *nodeMotionOf(const NodeView &view)
{
    const AnimationState *state = stateOf(nodeViewWidget(view));
    return state && !state->motion().passThrough() ? &state->motion() : nullptr;
}

NodeAnimationStats &nodeAnimationStats()
{
    static NodeAnimationStats stats;
    return stats;
}

} // namespace ferro
