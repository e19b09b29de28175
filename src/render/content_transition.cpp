/*
 * Keeps one state object per widget that holds the last rendering of the node's content. Mount and
 * update hand it the new spec; if the text changed, the last rendering becomes the one to move
 * away from, progress starts at 0 and a tick callback asks for redraws. A draw captures the
 * content into a render node, stores it as the last rendering and mixes it with the previous one
 * by progress. The update has to come before the draw of the new content, because that draw
 * overwrites the old rendering.
 */
#include "content_transition.h"

#include <gtk/gtk.h>

#include "content_transition_spec.h"
#include "motion_setting.h"
#include "node_animation.h"
#include "node_modifiers.h"
#include "node_widget.h"

namespace ferro {

namespace {

constexpr const char *kStateKey = "ferro-content-transition";

// One node's last rendering of its content and, while a transition runs,
// the rendering it moves away from.
class TransitionState {
public:
    explicit TransitionState(GtkWidget *widget) : widget_(widget)
    {
        // The destructor removes the tick callback, which needs a working widget; object data left
        // alone would go only at finalization, too late for that.
        g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget *w, gpointer) {
                             g_object_set_data(G_OBJECT(w), kStateKey, nullptr); // deletes the state
                         }),
                         nullptr);
    }

    ~TransitionState()
    {
        release(last_);
        release(previous_);
        if (tickId_) {
            gtk_widget_remove_tick_callback(widget_, tickId_);
        }
    }

    TransitionState(const TransitionState &) = delete;
    TransitionState &operator=(const TransitionState &) = delete;

    void update(const ContentTransitionSpec &spec)
    {
        const bool textChanged = spec.text != spec_.text;
        const ContentTransitionSpec old = std::move(spec_);
        spec_ = spec;
        // While last_ is null no rendering has been kept yet, so there is nothing to move away
        // from.
        if (spec_.kind == ContentTransitionKind::None || !textChanged || !last_ || !animationsOn(widget_)) {
            return;
        }
        // A change during a transition starts again from the newest content drawn, not from the
        // blend on screen, since draw() stores the content alone.
        release(previous_);
        previous_ = gsk_render_node_ref(last_);
        rollsUp_ = countsUp(old, spec_);
        progress_ = AnimatedValue(0);
        progress_.animateTo(1, spec_.timing, animationClockNow(widget_));
        if (!tickId_) {
            tickId_ = gtk_widget_add_tick_callback(widget_, &TransitionState::tick, this, nullptr);
        }
        gtk_widget_queue_draw(widget_);
    }

    // Progress of the running transition, or a negative number.
    double progress() const
    {
        if (!previous_) {
            return -1;
        }
        return progress_.value(animationClockNow(widget_));
    }

    void draw(NodeView &view, GtkSnapshot *snapshot, const NodeModifierHooks::DrawInner &inner)
    {
        if (spec_.kind == ContentTransitionKind::None) {
            inner(snapshot);
            return;
        }
        // The content as a node of its own: drawn now, and kept as the
        // rendering the next change moves away from.
        GtkSnapshot *own = gtk_snapshot_new();
        inner(own);
        GskRenderNode *current = gtk_snapshot_free_to_node(own);
        // Empty content yields no node. An empty container takes its place, so a later change can
        // still fade from nothing.
        if (!current) {
            current = gsk_container_node_new(nullptr, 0);
        }
        release(last_);
        last_ = current;

        const double p = progress();
        // Written so that a NaN progress also shows the new content.
        if (!previous_ || !(p < 1)) {
            gtk_snapshot_append_node(snapshot, current);
            return;
        }
        if (spec_.kind != ContentTransitionKind::Numeric) {
            // The first pop closes the picture the fade starts from and the second closes the one
            // it ends on, so the old content must be appended first.
            gtk_snapshot_push_cross_fade(snapshot, p);
            gtk_snapshot_append_node(snapshot, previous_);
            gtk_snapshot_pop(snapshot);
            gtk_snapshot_append_node(snapshot, current);
            gtk_snapshot_pop(snapshot);
            return;
        }
        // The roll: the old content leaves by one height while the new one
        // arrives from the other side, inside the node's frame.
        const Rect &f = view.frameRect();
        const graphene_rect_t clip = GRAPHENE_RECT_INIT(float(f.x), float(f.y), float(f.width), float(f.height));
        // Negative y is up. With height 40, counting up and progress 0.25, the old content sits at
        // -10 and the new at 30, one height apart, so they meet without a gap.
        const float dir = rollsUp_ ? -1.0f : 1.0f;
        const float h = float(f.height);
        gtk_snapshot_push_clip(snapshot, &clip);
        gtk_snapshot_push_cross_fade(snapshot, p);
        gtk_snapshot_save(snapshot);
        const graphene_point_t away = GRAPHENE_POINT_INIT(0, dir * float(p) * h);
        gtk_snapshot_translate(snapshot, &away);
        gtk_snapshot_append_node(snapshot, previous_);
        gtk_snapshot_restore(snapshot);
        gtk_snapshot_pop(snapshot);
        gtk_snapshot_save(snapshot);
        const graphene_point_t in = GRAPHENE_POINT_INIT(0, -dir * float(1 - p) * h);
        gtk_snapshot_translate(snapshot, &in);
        gtk_snapshot_append_node(snapshot, current);
        gtk_snapshot_restore(snapshot);
        gtk_snapshot_pop(snapshot);
        gtk_snapshot_pop(snapshot);
    }

private:
    static void release(GskRenderNode *&node)
    {
        if (node) {
            gsk_render_node_unref(node);
            node = nullptr;
        }
    }

    static gboolean tick(GtkWidget *widget, GdkFrameClock *, gpointer data)
    {
        auto *self = static_cast<TransitionState *>(data);
        // The draw asked for here also covers the last tick: previous_ is gone by then, so it
        // shows the new content alone.
        gtk_widget_queue_draw(widget);
        if (self->progress_.running(animationClockNow(widget)) && !!animationsOn(widget)) {
            return G_SOURCE_CONTINUE;
        }
        release(self->previous_);
        self->tickId_ = 0;
        return G_SOURCE_REMOVE;
    }

    GtkWidget *widget_;
    ContentTransitionSpec spec_;
    GskRenderNode *last_ = nullptr;
    // Owned, like last_; non-null marks a running transition.
    GskRenderNode *previous_ = nullptr;
    AnimatedValue progress_{1};
    bool rollsUp_ = true;
    guint tickId_ = 0;
};

TransitionState *stateOf(GtkWidget *widget)
{
    return static_cast<TransitionState *>(g_object_get_data(G_OBJECT(widget), kStateKey));
}

void evaluate(NodeView &view)
{
    GtkWidget *widget = nodeViewWidget(view);
    const ContentTransitionSpec spec = contentTransitionFor(view.node()->props);
    TransitionState *state = stateOf(widget);
    if (!state) {
        // Nodes that never ask for a transition carry no state. Once made, the state stays, and
        // with kind None its draw passes the content straight through.
        if (spec.kind == ContentTransitionKind::None) {
            return;
        }
        state = new TransitionState(widget);
        g_object_set_data_full(G_OBJECT(widget), kStateKey, state,
                               [](gpointer p) { delete static_cast<TransitionState *>(p); });
    }
    state->update(spec);
}

} // namespace

void installContentTransition()
{
    NodeModifierHooks hooks;
    hooks.mounted = evaluate;
    hooks.updated = evaluate;
    hooks.snapshotContent = [](NodeView &view, GtkSnapshot *snapshot, const NodeModifierHooks::DrawInner &inner) {
        if (TransitionState *state = stateOf(nodeViewWidget(view))) {
            state->draw(view, snapshot, inner);
        } else {
            inner(snapshot);
        }
    };
    setNodeModifier(ModifierSlot::ContentTransition, std::move(hooks));
}

double contentTransitionProgress(const NodeView &view)
{
    const TransitionState *state = stateOf(nodeViewWidget(view));
    return state ? state->progress() : -1;
}

} // namespace ferro
