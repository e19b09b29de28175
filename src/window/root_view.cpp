/*
 * Stacks screens inside one GTK widget and animates the change from one to the next.
 * RootScreens::show either updates the current screen or puts a new one on top. During a swap a
 * tick callback turns frame time into eased progress, and each allocation turns that progress into
 * offsets, scale and opacity. All of this shares one LayerState, which create attaches to the
 * widget and dispose deletes, so the other calls need a layer that came from create.
 */
#include "root_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "appearance_monitor.h"
#include "screen_transition.h"
#include "tree_renderer.h"

// A layer that gives every screen its whole area, moved, scaled and faded
// by the swap's progress.
struct FerroScreenLayer {
    // GObject casts between a type and its parent, so this has to stay the first member.
    GtkWidget parent_instance;
    // A heap-allocated LayerState, since GObject allocates plain memory and runs no C++
    // constructors. Null before create sets it and again after dispose.
    void *state;
};
struct FerroScreenLayerClass {
    GtkWidgetClass parent_class;
};
// Also declares the class_init and init functions, which are defined at the end because they use
// functions of the namespace below.
G_DEFINE_TYPE(FerroScreenLayer, ferro_screen_layer, GTK_TYPE_WIDGET)

namespace ferro {

namespace {

// gsk_transform_translate with a point value.
inline GskTransform *translated(GskTransform *t, graphene_point_t p) { return gsk_transform_translate(t, &p); }

// While a screen is the last one, 'transition' and 'progress' place it; once a newer one lies
// above it, 'exiting' and 'exitTransition' do.
struct Screen {
    GtkWidget *widget = nullptr; // the tree renderer's widget
    FerroTreeRenderer *renderer = nullptr;
    ScreenTransition transition;
    bool exiting = false;
    std::optional<std::string> exitTransition; // the incoming screen's name, once leaving
    double progress = 1;                       // 0 at insertion, 1 in place
};

// Holds at most one screen at rest and two during a swap; 'tick' is nonzero only while a swap
// runs.
struct LayerState {
    std::vector<Screen> screens; // bottom to top; the last is current
    int64_t key = 0;
    // Key 0 is a valid key, so "no screen yet" needs its own flag.
    bool hasKey = false;
    // The running swap.
    guint tick = 0;
    // Microseconds, in the time base of the frame clock.
    gint64 start = 0;
    ScreenAnimation animation;
    ColorScheme scheme = ColorScheme::light;
};

LayerState *stateOf(GtkWidget *layer)
{
    return static_cast<LayerState *>(reinterpret_cast<FerroScreenLayer *>(layer)->state);
}

double eased(ScreenAnimation::Curve curve, double t)
{
    // Cubic Bézier curves of the platform's ease-in-out and ease-out.
    auto bezier = [](double x1, double y1, double x2, double y2, double x) {
        // The curve is given by a parameter s, not by time, so bisection first finds the s whose x
        // is the wanted time; thirty halvings bring it within about 1e-9. Ease-in-out at time 0.5
        // gives s = 0.5 and a result of 0.5.
        double lo = 0, hi = 1, s = x;
        for (int i = 0; i < 30; ++i) {
            s = (lo + hi) / 2;
            const double bx = 3 * (1 - s) * (1 - s) * s * x1 + 3 * (1 - s) * s * s * x2 + s * s * s;
            (bx < x ? lo : hi) = s;
        }
        return 3 * (1 - s) * (1 - s) * s * y1 + 3 * (1 - s) * s * s * y2 + s * s * s;
    };
    switch (curve) {
    case ScreenAnimation::Curve::Linear:
        return t;
    case ScreenAnimation::Curve::EaseOut:
        return bezier(0, 0, 0.58, 1, t);
    case ScreenAnimation::Curve::EaseInOut:
        break;
    }
    return bezier(0.42, 0, 0.58, 1, t);
}

// Keeps only the last screen, so the one to keep must already be at the back. With one screen or
// none it does nothing.
void dropLeaving(LayerState &state)
{
    while (state.screens.size() > 1) {
        gtk_widget_unparent(state.screens.front().widget);
        state.screens.erase(state.screens.begin());
    }
}

gboolean onTick(GtkWidget *layer, GdkFrameClock *clock, gpointer)
{
    LayerState &state = *stateOf(layer);
    // Negative during the delay, which the clamp below turns into 0. With a delay of 0.1 and a
    // duration of 0.4, 0.3 s after the start gives 0.2 and so t = 0.5.
    const double elapsed = (gdk_frame_clock_get_frame_time(clock) - state.start) / 1e6 - state.animation.delay;
    const double t = state.animation.duration > 0 ? std::clamp(elapsed / state.animation.duration, 0.0, 1.0) : 1;
    state.screens.back().progress = eased(state.animation.curve, t);
    // The new progress only becomes visible when layerAllocate reads it.
    gtk_widget_queue_allocate(layer);
    if (t >= 1) {
        // G_SOURCE_REMOVE ends the callback, so its id is forgotten here; show and dispose would
        // otherwise remove it a second time.
        state.tick = 0;
        dropLeaving(state);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

ColorScheme schemeOf(const std::string &appearance)
{
    return appearance == "dark" ? ColorScheme::dark : ColorScheme::light;
}

// Every screen, the leaving one included, and the ones still to come.
void applyScheme(GtkWidget *layer, ColorScheme scheme)
{
    LayerState *state = stateOf(layer);
    if (!state) {
        return; // disposed
    }
    state->scheme = scheme;
    for (Screen &s : state->screens) {
        s.renderer->setColorScheme(scheme);
    }
}

// The monitor keeps its observers for good, and layers come and go with
// their windows: it holds each layer weakly.
void followAppearance(GtkWidget *layer)
{
    AppearanceMonitor &appearance = AppearanceMonitor::shared();
    appearance.start();
    stateOf(layer)->scheme = schemeOf(appearance.appearance());
    // A GWeakRef must stay at one address, so copies of the observer share this one, and the last
    // copy clears it.
    std::shared_ptr<GWeakRef> weak(new GWeakRef, [](GWeakRef *ref) {
        g_weak_ref_clear(ref);
        delete ref;
    });
    g_weak_ref_init(weak.get(), layer);
    appearance.observe([weak](const std::string &scheme) {
        // g_weak_ref_get returns a strong reference, which keeps the layer alive during the call
        // and has to be released after it.
        if (auto *alive = static_cast<GtkWidget *>(g_weak_ref_get(weak.get()))) {
            applyScheme(alive, schemeOf(scheme));
            g_object_unref(alive);
        }
    });
}

// Asks for no space, so a large tree cannot force the window to grow; the expand flags set in
// create fill the area.
void layerMeasure(GtkWidget *, GtkOrientation, int, int *minimum, int *natural, int *, int *)
{
    *minimum = *natural = 0;
}

void layerAllocate(GtkWidget *layer, int width, int height, int)
{
    LayerState &state = *stateOf(layer);
    // A leaving screen follows the progress of the one above it, so both move in step.
    const double incoming = state.screens.empty() ? 1 : state.screens.back().progress;
    for (size_t i = 0; i < state.screens.size(); ++i) {
        Screen &s = state.screens[i];
        const bool current = i + 1 == state.screens.size();
        double tx = 0, ty = 0, scale = 1, opacity = 1;
        if (current) {
            // The part of the way still to go: at progress 0.25 in a width of 400, a screen from
            // the trailing edge sits at x = 300.
            const double r = 1 - s.progress;
            using I = ScreenTransition::Insertion;
            switch (s.transition.insertion) {
            case I::Identity:
                break;
            case I::MoveFromTrailing:
                tx = r * width;
                break;
            case I::MoveFromLeading:
                tx = -r * width;
                break;
            case I::MoveFromBottom:
                ty = r * height;
                break;
            case I::Opacity:
                opacity = s.progress;
                break;
            case I::OpacityWithOffset:
                opacity = s.progress;
                tx = r * s.transition.offsetX;
                ty = r * s.transition.offsetY;
                break;
            case I::Scale:
                // From scaleFrom up to 1: starting at 0.9, half the progress gives 0.95.
                scale = s.transition.scaleFrom + (1 - s.transition.scaleFrom) * s.progress;
                break;
            }
        } else {
            // A leaving screen moves by itself only under the exit effect.
            std::optional<std::string_view> name;
            if (s.exitTransition) {
                name = *s.exitTransition;
            }
            const ScreenExitEffect e = ScreenExitModifier{s.exiting, name}.effect();
            tx = e.offsetX * incoming;
            ty = e.offsetY * incoming;
            scale = 1 + (e.scale - 1) * incoming;
        }
        gtk_widget_set_opacity(s.widget, std::clamp(opacity, 0.0, 1.0));
        // Moving the origin to the centre and back makes the scale work around the middle: at
        // width 400 and scale 0.5 the left edge lands at 100.
        GskTransform *t = translated(nullptr, GRAPHENE_POINT_INIT(float(tx + width / 2.0), float(ty + height / 2.0)));
        t = gsk_transform_scale(t, float(scale), float(scale));
        t = translated(t, GRAPHENE_POINT_INIT(float(-width / 2.0), float(-height / 2.0)));
        // GTK warns when a widget is allocated without having been measured, so this runs although
        // its result is unused.
        gtk_widget_measure(s.widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, nullptr, nullptr, nullptr);
        gtk_widget_allocate(s.widget, width, height, -1, t);
    }
}

void layerDispose(GObject *object)
{
    auto *self = reinterpret_cast<FerroScreenLayer *>(object);
    // Dispose can run more than once; the null state makes later runs skip the cleanup.
    if (auto *state = static_cast<LayerState *>(self->state)) {
        // Goes before the state is deleted, because onTick reads it.
        if (state->tick) {
            gtk_widget_remove_tick_callback(GTK_WIDGET(object), state->tick);
        }
        for (Screen &s : state->screens) {
            gtk_widget_unparent(s.widget);
        }
        delete state;
        self->state = nullptr;
    }
    G_OBJECT_CLASS(ferro_screen_layer_parent_class)->dispose(object);
}

} // namespace

GtkWidget *RootScreens::create()
{
    GtkWidget *layer = GTK_WIDGET(g_object_new(ferro_screen_layer_get_type(), nullptr));
    // Has to precede followAppearance, which writes the scheme into the state.
    reinterpret_cast<FerroScreenLayer *>(layer)->state = new LayerState;
    gtk_widget_set_hexpand(layer, TRUE);
    gtk_widget_set_vexpand(layer, TRUE);
    // Clips screens that are partly outside the layer during a move.
    gtk_widget_set_overflow(layer, GTK_OVERFLOW_HIDDEN);
    followAppearance(layer);
    return layer;
}

void RootScreens::show(GtkWidget *layer, const std::optional<FerroUITree> &tree, int64_t screenKey,
                       const std::optional<std::string> &transition)
{
    LayerState &state = *stateOf(layer);
    if (!tree) {
        // onTick uses the last screen, so it must not outlive the list.
        if (state.tick) {
            gtk_widget_remove_tick_callback(layer, state.tick);
            state.tick = 0;
        }
        for (Screen &s : state.screens) {
            gtk_widget_unparent(s.widget);
        }
        state.screens.clear();
        state.hasKey = false;
        return;
    }
    // The same key leaves a running swap alone and ignores the transition name.
    if (state.hasKey && state.key == screenKey && !state.screens.empty()) {
        state.screens.back().renderer->render(*tree);
        return;
    }
    // The first screen, or the first after emptying, has nothing to replace and appears at once.
    const bool swap = state.hasKey && !state.screens.empty();
    state.key = screenKey;
    state.hasKey = true;

    Screen incoming;
    incoming.renderer = FerroTreeRenderer::create();
    incoming.renderer->setColorScheme(state.scheme);
    incoming.widget = incoming.renderer->widget();
    incoming.renderer->render(*tree);
    const std::optional<std::string_view> name = transition ? std::optional<std::string_view>(*transition)
                                                            : std::nullopt;
    incoming.transition = ferroScreenTransition(name);
    const ScreenAnimation animation = incoming.transition.animation.value_or(ferroScreenSwapAnimation(name));

    // A swap cut short ends here, before the new screen is added: if C arrives while B replaces A,
    // A goes and B becomes the leaving screen.
    if (state.tick) {
        gtk_widget_remove_tick_callback(layer, state.tick);
        state.tick = 0;
        dropLeaving(state);
    }
    if (swap) {
        Screen &leaving = state.screens.back();
        leaving.exiting = true;
        leaving.exitTransition = transition;
    }
    // The new child goes last among its siblings and is therefore drawn on top.
    gtk_widget_set_parent(incoming.widget, layer);
    const bool animate = swap && (animation.duration > 0 || animation.delay > 0);
    incoming.progress = animate ? 0 : 1;
    // May move the list's elements, so 'leaving' is not valid past this point.
    state.screens.push_back(std::move(incoming));
    if (animate) {
        state.animation = animation;
        GdkFrameClock *clock = gtk_widget_get_frame_clock(layer);
        // A layer not yet realized has no frame clock; the monotonic time uses the same base.
        state.start = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
        state.tick = gtk_widget_add_tick_callback(layer, onTick, nullptr, nullptr);
    } else {
        dropLeaving(state);
    }
    gtk_widget_queue_allocate(layer);
}

FerroTreeRenderer *RootScreens::current(GtkWidget *layer)
{
    LayerState &state = *stateOf(layer);
    return state.screens.empty() ? nullptr : state.screens.back().renderer;
}

int RootScreens::screenCount(GtkWidget *layer) { return static_cast<int>(stateOf(layer)->screens.size()); }

} // namespace ferro

static void ferro_screen_layer_class_init(FerroScreenLayerClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = ferro::layerDispose;
    GtkWidgetClass *w = GTK_WIDGET_CLASS(klass);
    w->measure = ferro::layerMeasure;
    w->size_allocate = ferro::layerAllocate;
    gtk_widget_class_set_css_name(w, "ferro-screens");
}

static void ferro_screen_layer_init(FerroScreenLayer *self) { self->state = nullptr; }
