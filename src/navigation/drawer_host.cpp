/*
 * Wraps a root's content in a custom GTK widget that adds a side drawer, a scrim or tap catcher,
 * an edge drag zone and a menu button. wrapInDrawerHost() creates or reuses the wrapper and hands
 * it the drawer node. Taps and the menu button set the shared open flag, whose observer starts an
 * animation; drags write an offset instead and decide about the flag on release. Both paths queue
 * an allocation, and allocate() turns flag, drag and animation into child positions. The flag
 * lives in DrawerHostState, outside any single host.
 */
#include "drawer_host.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "drawer_rules.h"
#include "easing.h"
#include "motion_setting.h"
#include "node_strip.h"
#include "node_widget.h"
#include "widget_css.h"
#include "root_host_registry.h"
#include "stack_level.h"

namespace ferro {
class DrawerHost;
}

// The GObject side of the host. The parent instance must stay the first field for the casts to
// work. 'host' is owned here and is null between instance init and wrapInDrawerHost(), and again
// after dispose, so the widget callbacks check it.
struct FerroDrawerHost {
    GtkWidget parent_instance;
    ferro::DrawerHost *host;
};

struct FerroDrawerHostClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FerroDrawerHost, ferro_drawer_host, GTK_TYPE_WIDGET)

namespace ferro {

namespace {

constexpr double kMenuButtonSize = 40;

// Where the drawer's own controls may start from the top: below the bar
// the root's renderer draws there (a stack root's navigation bar, whose
// leading side holds the back button: the desktop's stand-in for the top
// safe area).
double barInset(const std::string &rootType, GtkWidget *content)
{
    return FerroRootHostRegistry::shared().headerHeight(rootType, content);
}

// Recent pointer positions of a drag, for the release velocity.
struct DragTrack {
    bool active = false; // past the drag threshold
    bool moved = false;  // was active since the press (a tap is no drag)
    double startX = 0;
    double translation = 0;
    std::deque<std::pair<gint64, double>> samples; // time (µs), translation

    void begin(double x)
    {
        active = false;
        moved = false;
        startX = x;
        translation = 0;
        samples.clear();
    }
    void move(double dx, double dy)
    {
        translation = dx;
        // The distance counts both axes, so a vertical drag passes the threshold too. Once active,
        // the drag stays active even if the pointer returns to its start.
        if (!active && std::hypot(dx, dy) >= DrawerRules::kDragThreshold) {
            active = moved = true;
        }
        const gint64 now = g_get_monotonic_time();
        samples.emplace_back(now, dx);
        // Drops samples older than 80 ms (80000 µs) so that the velocity reflects the end of the
        // drag, but keeps two, the least velocity() can work with.
        while (samples.size() > 2 && now - samples.front().first > 80000) {
            samples.pop_front();
        }
    }
    // Points per second over the last samples.
    double velocity() const
    {
        if (samples.size() < 2) {
            return 0;
        }
        // From µs to seconds: 40 points over 80000 µs is 40 / 0.08 = 500 per second. Samples with
        // the same time give 0 instead of a division by zero.
        const double dt = (samples.back().first - samples.front().first) / 1e6;
        return dt > 0 ? (samples.back().second - samples.front().second) / dt : 0;
    }
};

} // namespace

// The logic behind the widget. Three values decide where the drawer stands: the shared open flag,
// dragOffset_ while a finger moves it, and shownOffset_, which is what gets drawn. While
// animating_ is set the tick callback owns shownOffset_; otherwise allocate() recomputes it from
// the other two.
class DrawerHost {
public:
    explicit DrawerHost(GtkWidget *self, GtkWidget *content) : self_(self), content_(content)
    {
        // The host becomes the content's parent and holds it until dispose(). GTK requires that
        // the content has no parent at this point.
        gtk_widget_set_parent(content_, self_);
        openToken_ = DrawerHostState::shared().isOpen.observe(
            [this](const bool &, const Animation &) { stateChanged(); });
    }

    // The shared state outlives the host and its observer captures 'this', so the observer has to
    // go with the host.
    ~DrawerHost() { DrawerHostState::shared().isOpen.unobserve(openToken_); }

    // A custom GTK widget must unparent its children itself before it is finalized. The animation
    // stops first because its tick callback holds a raw pointer to this object. panelStrip_ isn't
    // in the list: it sits inside panel_ and goes with it.
    void dispose()
    {
        stopAnimation();
        for (GtkWidget **w : {&menu_, &startZone_, &catcher_, &scrim_, &panel_, &content_}) {
            if (*w) {
                gtk_widget_unparent(*w);
                *w = nullptr;
            }
        }
    }

    GtkWidget *content() const { return content_; }
    // The type of the root the content draws (its renderer knows its bar).
    void setRootType(const std::string &type) { rootType_ = type; }

    // Takes the drawer node of the newest tree, or null when the root has none. Without a drawer
    // the layers are removed and the content fills the host alone.
    void update(const NodePtr &drawer)
    {
        const bool hadDrawer = drawer_ != nullptr;
        // A drag offset measured against another drawer node means nothing for the new one.
        if (drawer && drawer_ && drawer->id != drawer_->id && dragOffset_ != 0) {
            dragOffset_ = 0;
        }
        drawer_ = drawer;
        if (!drawer_) {
            removeChrome();
            if (DrawerHostState::shared().isOpen.get()) {
                // Set before close(), so that stateChanged() finds it and jumps to the closed
                // position: there is no panel left to slide.
                noAnimation_ = true;
                DrawerHostState::shared().close();
            }
            gtk_widget_queue_allocate(self_);
            return;
        }
        widthProp_ = drawer_->props.getInt("width", 0);
        const bool reveal = DrawerRules::mode(drawer_->props.getString("mode", "modal")) == DrawerMode::reveal;
        // The layers are built again when a drawer appears or its mode changes. Any other update
        // keeps the widgets, with their gestures and scroll position, and just hands the strip its
        // new nodes.
        if (!hadDrawer || reveal != reveal_) {
            reveal_ = reveal;
            buildChrome();
        }
        NodeStrip::of(panelStrip_)->setNodes(drawer_->children());
        syncChrome();
        gtk_widget_queue_allocate(self_);
    }

    DrawerHostProbe probe() const
    {
        return {
            self_,        panel_, reveal_ ? nullptr : scrim_, reveal_ ? catcher_ : nullptr, startZone_, menu_, width_,
            shownOffset_, reveal_};
    }

    // The host asks for the content's size alone, so opening the drawer or showing its controls
    // never changes the layout around it.
    void measure(GtkOrientation o, int forSize, int *minimum, int *natural)
    {
        *minimum = *natural = 0;
        if (content_) {
            gtk_widget_measure(content_, o, forSize, minimum, natural, nullptr, nullptr);
        }
    }

    void allocate(int width, int height)
    {
        const double w = width, h = height;
        // Stored in a field because the drag handlers and the animation targets need the width
        // between allocations; it is 0 without a drawer.
        width_ = drawer_ ? DrawerRules::width(double(widthProp_), w, h) : 0;
        const bool open = DrawerHostState::shared().isOpen.get();
        const double target = DrawerRules::offset(open, dragOffset_, width_);
        // During an animation the tick's value stands; otherwise flag and drag decide, so a resize
        // or a drag step takes effect at once.
        if (!animating_) {
            shownOffset_ = target;
        }
        // The width may have shrunk since the animation began, so its offset is limited to the
        // current one.
        const double offset = std::clamp(shownOffset_, 0.0, width_);
        const double progress = DrawerRules::progress(offset, width_);
        // Places a child at whole pixels. Hidden children are skipped, which is why the
        // set_visible calls below come before the matching place(). gtk_widget_allocate() takes
        // over the transform, so nothing is freed here.
        auto place = [](GtkWidget *child, double x, double y, double cw, double ch) {
            if (!child || !gtk_widget_get_visible(child)) {
                return;
            }
            graphene_point_t p = GRAPHENE_POINT_INIT(float(std::round(x)), float(std::round(y)));
            gtk_widget_allocate(child, std::max(0, int(std::round(cw))), std::max(0, int(std::round(ch))), -1,
                                gsk_transform_translate(nullptr, &p));
        };
        if (!drawer_) {
            place(content_, 0, 0, w, h);
            return;
        }
        // In reveal mode the panel stays at x 0 and the content slides off it, with the catcher
        // moving along. In modal mode the content stays and the panel slides in: at width 300 and
        // offset 120 it lies at x -180 and shows 120 pixels.
        if (reveal_) {
            place(panel_, 0, 0, width_, h);
            place(content_, offset, 0, w, h);
            gtk_widget_set_visible(catcher_, open);
            place(catcher_, offset, 0, w, h);
        } else {
            place(content_, 0, 0, w, h);
            gtk_widget_set_visible(scrim_, progress > 0);
            gtk_widget_set_opacity(scrim_, DrawerRules::scrimOpacity(progress));
            place(scrim_, 0, 0, w, h);
            place(panel_, offset - width_, 0, width_, h);
        }
        // These follow the flag and not the offset. During an opening drag the flag is still
        // false, so the start zone that carries the gesture stays visible until release.
        gtk_widget_set_visible(startZone_, !open);
        gtk_widget_set_visible(menu_, !open);
        // Both controls start below the bar: with an inset of 47 the zone begins at 47 and loses
        // that height, and the button sits at 53.
        const double top = barInset(rootType_, content_);
        place(startZone_, 0, top, DrawerRules::kStartZoneWidth, h - top);
        place(menu_, 12, top + 6, kMenuButtonSize, kMenuButtonSize);
    }

private:
    // Removes the drawer's layers but keeps the content and the host. The pointers become null, so
    // that dispose() or a second call skips them. shownOffset_ may be stale afterwards; the next
    // allocate() replaces it, as no animation runs.
    void removeChrome()
    {
        stopAnimation();
        for (GtkWidget **wp : {&menu_, &startZone_, &catcher_, &scrim_, &panel_}) {
            if (*wp) {
                gtk_widget_unparent(*wp);
                *wp = nullptr;
            }
        }
        panelStrip_ = nullptr;
        dragOffset_ = 0;
    }

    // The layers in drawing order (later on top).
    void buildChrome()
    {
        removeChrome();
        panelStrip_ = NodeStrip::create(GTK_ORIENTATION_VERTICAL, 0, GTK_ALIGN_START);
        panel_ = gtk_scrolled_window_new();
        gtk_widget_set_name(panel_, "drawer-panel");
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(panel_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(panel_), panelStrip_);
        gtk_widget_add_css_class(panel_, "view");
        setWidgetCss(panel_, "background-color: @theme_base_color;");

        // Sibling order is drawing order. Reveal mode needs panel, content, catcher, so the
        // content covers the panel; modal mode needs content, scrim, panel.
        if (reveal_) {
            gtk_widget_insert_before(panel_, self_, content_);
            catcher_ = gtk_label_new(nullptr);
            gtk_widget_set_name(catcher_, "drawer-tap-catcher");
            gtk_widget_insert_after(catcher_, self_, content_);
            closeInput(catcher_);
        } else {
            scrim_ = gtk_label_new(nullptr);
            gtk_widget_set_name(scrim_, "drawer-scrim");
            setWidgetCss(scrim_, "background-color: black;");
            gtk_widget_insert_after(scrim_, self_, content_);
            gtk_widget_insert_after(panel_, self_, scrim_);
            closeInput(scrim_);
            // The panel can be dragged shut but gets no tap handler, since a tap there is meant
            // for the drawer's own items.
            closingDrag(panel_);
        }
        // An empty label serves as an invisible area for pointer input. It and the menu button are
        // parented last and so lie above the other layers.
        startZone_ = gtk_label_new(nullptr);
        gtk_widget_set_name(startZone_, "drawer-start-zone");
        gtk_widget_set_parent(startZone_, self_);
        openingDrag(startZone_);

        menu_ = gtk_button_new_from_icon_name("open-menu-symbolic");
        gtk_widget_set_name(menu_, "drawer-menu-button");
        gtk_widget_add_css_class(menu_, "circular");
        gtk_widget_add_css_class(menu_, "osd");
        gtk_accessible_update_property(GTK_ACCESSIBLE(menu_), GTK_ACCESSIBLE_PROPERTY_LABEL, "Open menu", -1);
        gtk_widget_set_tooltip_text(menu_, "Open menu");
        // The handler gets a raw pointer to this object, as the gestures below do. That holds
        // because dispose() unparents these widgets before the host is deleted.
        g_signal_connect_swapped(menu_, "clicked", G_CALLBACK(+[](DrawerHost *h) { h->setOpen(true); }), this);
        gtk_widget_set_parent(menu_, self_);
    }

    void syncChrome() { gtk_widget_queue_allocate(self_); }

    // A tap or click closes; a drag toward the leading side too.
    void closeInput(GtkWidget *w)
    {
        GtkGesture *tap = gtk_gesture_click_new();
        g_signal_connect(tap, "released", G_CALLBACK(+[](GtkGestureClick *g, int, double, double, gpointer data) {
                             auto *self = static_cast<DrawerHost *>(data);
                             // Tests 'moved' and not 'active': drag-end clears 'active', perhaps
                             // before this handler runs, while 'moved' lasts until the next press.
                             // The end of a drag therefore doesn't count as a tap too.
                             if (!self->closing_.moved) {
                                 self->setOpen(false);
                             }
                             (void)g;
                         }),
                         this);
        gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(tap));
        closingDrag(w);
    }

    void openingDrag(GtkWidget *w)
    {
        GtkGesture *drag = gtk_gesture_drag_new();
        g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkGestureDrag *, double x, double, gpointer data) {
                             static_cast<DrawerHost *>(data)->opening_.begin(x);
                         }),
                         this);
        g_signal_connect(drag, "drag-update", G_CALLBACK(+[](GtkGestureDrag *g, double dx, double dy, gpointer data) {
                             auto *self = static_cast<DrawerHost *>(data);
                             self->opening_.move(dx, dy);
                             if (!self->opening_.active) {
                                 return;
                             }
                             // Claimed once past the threshold and not before, so that a plain
                             // press stays available to other gestures.
                             gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                             // No value means that the rules don't accept this drag as an opening
                             // one; the drawer then stays where it is.
                             if (auto off = DrawerRules::openingDragOffset(DrawerHostState::shared().isOpen.get(),
                                                                           self->opening_.startX, dx, self->width_)) {
                                 self->followDrag(*off);
                             }
                         }),
                         this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkGestureDrag *, double, double, gpointer data) {
                             auto *self = static_cast<DrawerHost *>(data);
                             if (!self->opening_.active) {
                                 return;
                             }
                             self->opening_.active = false;
                             // Both the distance covered and the resting point predicted from the
                             // release velocity go into the decision, so a short, quick flick can
                             // count as well as a long drag.
                             const bool open = DrawerRules::settleOpen(
                                 self->opening_.translation, DrawerRules::predictedRest(self->opening_.velocity()),
                                 self->width_);
                             self->settle(open);
                         }),
                         this);
        gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(drag));
    }

    void closingDrag(GtkWidget *w)
    {
        GtkGesture *drag = gtk_gesture_drag_new();
        g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkGestureDrag *, double x, double, gpointer data) {
                             static_cast<DrawerHost *>(data)->closing_.begin(x);
                         }),
                         this);
        g_signal_connect(drag, "drag-update", G_CALLBACK(+[](GtkGestureDrag *g, double dx, double dy, gpointer data) {
                             auto *self = static_cast<DrawerHost *>(data);
                             self->closing_.move(dx, dy);
                             if (!self->closing_.active) {
                                 return;
                             }
                             gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                             if (auto off = DrawerRules::closingDragOffset(DrawerHostState::shared().isOpen.get(), dx,
                                                                           self->width_)) {
                                 self->followDrag(*off);
                             }
                         }),
                         this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkGestureDrag *, double, double, gpointer data) {
                             auto *self = static_cast<DrawerHost *>(data);
                             if (!self->closing_.active) {
                                 return;
                             }
                             // The result says whether the drawer stays open, so it can go to
                             // settle() unchanged.
                             const bool stays = DrawerRules::settleCloseStaysOpen(
                                 self->closing_.translation, DrawerRules::predictedRest(self->closing_.velocity()),
                                 self->width_);
                             self->settle(stays);
                             self->closing_.active = false;
                         }),
                         this);
        gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(drag));
    }

    void followDrag(double offset)
    {
        // A running animation would keep its hold on shownOffset_ and allocate() would ignore the
        // drag.
        stopAnimation();
        dragOffset_ = offset;
        gtk_widget_queue_allocate(self_);
    }

    // The released drag's decision, animated from where the finger left it.
    void settle(bool open)
    {
        const bool wasOpen = DrawerHostState::shared().isOpen.get();
        // Computed before dragOffset_ is reset, or the animation would start at the old resting
        // place and the drawer would jump.
        const double from = DrawerRules::offset(wasOpen, dragOffset_, width_);
        dragOffset_ = 0;
        // With an unchanged flag there is no state change to react to, so the way back is animated
        // here. Otherwise the start goes through settleFrom_ to stateChanged(): with a start of
        // 200 and an open rest of 300, the drawer moves the last 100.
        if (open == wasOpen) {
            animateTo(from, DrawerRules::offset(open, 0, width_));
        } else {
            settleFrom_ = from;
            DrawerHostState::shared().isOpen.set(open);
        }
    }

    void setOpen(bool open)
    {
        dragOffset_ = 0;
        DrawerHostState::shared().isOpen.set(open);
    }

    void stateChanged()
    {
        const bool open = DrawerHostState::shared().isOpen.get();
        // Without a released drag the start is what is drawn now, so reversing the drawer halfway
        // continues from there. settleFrom_ is cleared at once because it holds for a single
        // change.
        const double from = settleFrom_ ? *settleFrom_ : shownOffset_;
        settleFrom_.reset();
        // Jumps instead of sliding: with the animation stopped, the queued allocation takes its
        // position straight from the flag.
        if (!drawer_ || noAnimation_) {
            noAnimation_ = false;
            stopAnimation();
            gtk_widget_queue_allocate(self_);
            return;
        }
        animateTo(from, DrawerRules::offset(open, 0, width_));
    }

    void animateTo(double from, double to)
    {
        stopAnimation();
        // With animations off, an unmapped host or no distance to cover, the end position applies
        // directly.
        if (!animationsOn(self_) || !gtk_widget_get_mapped(self_) || from == to) {
            shownOffset_ = to;
            gtk_widget_queue_allocate(self_);
            return;
        }
        animating_ = true;
        animFrom_ = from;
        animTo_ = to;
        // Marks that no frame has come yet. The first frame sets the start time, so a delay before
        // it doesn't cut the animation short.
        animStart_ = -1;
        shownOffset_ = from;
        tick_ = gtk_widget_add_tick_callback(
            self_,
            +[](GtkWidget *, GdkFrameClock *clock, gpointer data) -> gboolean {
                auto *self = static_cast<DrawerHost *>(data);
                const gint64 now = gdk_frame_clock_get_frame_time(clock);
                if (self->animStart_ < 0) {
                    self->animStart_ = now;
                }
                // Frame times are in µs, so dividing by 1000 gives ms. With a duration count of
                // 250, a frame 125000 µs after the first gives t = 0.5; late frames are held at 1.
                const double t = std::min(1.0,
                                          (now - self->animStart_) / 1000.0 / double(DrawerRules::kAnimation.count()));
                self->shownOffset_ = tween(self->animFrom_, self->animTo_, t, Curve::CubicOut);
                gtk_widget_queue_allocate(self->self_);
                // Returning G_SOURCE_REMOVE ends the callback, so its id is cleared here;
                // stopAnimation() would otherwise remove an id that is gone. From now on
                // allocate() follows the flag again.
                if (t >= 1) {
                    self->animating_ = false;
                    self->tick_ = 0;
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        gtk_widget_queue_allocate(self_);
    }

    void stopAnimation()
    {
        if (tick_) {
            gtk_widget_remove_tick_callback(self_, tick_);
            tick_ = 0;
        }
        animating_ = false;
    }

    GtkWidget *self_;
    GtkWidget *content_;
    std::string rootType_;
    GtkWidget *panel_ = nullptr;
    GtkWidget *panelStrip_ = nullptr;
    GtkWidget *scrim_ = nullptr;
    GtkWidget *catcher_ = nullptr;
    GtkWidget *startZone_ = nullptr;
    GtkWidget *menu_ = nullptr;
    NodePtr drawer_;
    int64_t widthProp_ = 0;
    bool reveal_ = false;
    double width_ = 0;
    double dragOffset_ = 0;
    double shownOffset_ = 0;
    // The offset at which a drag was released, kept from settle() until stateChanged() uses it.
    std::optional<double> settleFrom_;
    bool noAnimation_ = false;
    bool animating_ = false;
    double animFrom_ = 0, animTo_ = 0;
    gint64 animStart_ = -1;
    guint tick_ = 0;
    // One track for the start zone and one shared by the widgets that can close the drawer.
    DragTrack opening_, closing_;
    Observable<bool>::Token openToken_ = 0;
};

} // namespace ferro

static void ferro_drawer_host_dispose(GObject *object)
{
    auto *self = reinterpret_cast<FerroDrawerHost *>(object);
    // GObject may run dispose more than once, so the pointer is cleared. The children go first,
    // while the object their handlers point to still exists.
    if (self->host) {
        self->host->dispose();
        delete self->host;
        self->host = nullptr;
    }
    G_OBJECT_CLASS(ferro_drawer_host_parent_class)->dispose(object);
}

static void ferro_drawer_host_measure(GtkWidget *w, GtkOrientation o, int forSize, int *minimum, int *natural,
                                      int *minBaseline, int *natBaseline)
{
    *minimum = *natural = 0;
    *minBaseline = *natBaseline = -1;
    if (auto *h = reinterpret_cast<FerroDrawerHost *>(w)->host) {
        h->measure(o, forSize, minimum, natural);
    }
}

static void ferro_drawer_host_allocate(GtkWidget *w, int width, int height, int)
{
    if (auto *h = reinterpret_cast<FerroDrawerHost *>(w)->host) {
        h->allocate(width, height);
    }
}

static void ferro_drawer_host_class_init(FerroDrawerHostClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = ferro_drawer_host_dispose;
    GtkWidgetClass *w = GTK_WIDGET_CLASS(klass);
    w->measure = ferro_drawer_host_measure;
    w->size_allocate = ferro_drawer_host_allocate;
    gtk_widget_class_set_css_name(w, "ferro-drawer-host");
}

static void ferro_drawer_host_init(FerroDrawerHost *self)
{
    self->host = nullptr;
    // Clips what lies outside the host: the modal panel left of x 0 and revealed content pushed
    // past the right edge.
    gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
}

namespace ferro {

DrawerHostState &DrawerHostState::shared()
{
    // Never destroyed, so a host that goes away late can still unobserve.
    static auto *state = new DrawerHostState;
    return *state;
}

namespace {
// The host behind a widget; null for a null widget, one of another type, or a drawer host that has
// been disposed.
DrawerHost *hostOf(GtkWidget *w)
{
    return w && G_TYPE_CHECK_INSTANCE_TYPE(w, ferro_drawer_host_get_type())
               ? reinterpret_cast<FerroDrawerHost *>(w)->host
               : nullptr;
}
} // namespace

// Returns the widget to show in place of 'content'. Content already inside its own host gets that
// host back, so open state and animation survive a new tree; otherwise a new host is made with a
// floating reference. A root without a drawer is wrapped too. 'root' must not be null.
GtkWidget *wrapInDrawerHost(const NodePtr &root, GtkWidget *content)
{
    NodePtr drawer = firstChildOfType(root, "ferro_drawer");
    GtkWidget *parent = gtk_widget_get_parent(content);
    DrawerHost *host = hostOf(parent);
    if (!host || host->content() != content) {
        parent = GTK_WIDGET(g_object_new(ferro_drawer_host_get_type(), nullptr));
        host = new DrawerHost(parent, content);
        reinterpret_cast<FerroDrawerHost *>(parent)->host = host;
    }
    host->setRootType(root->type);
    host->update(drawer);
    return parent;
}

DrawerHostProbe drawerHostProbe(GtkWidget *widget)
{
    DrawerHost *h = hostOf(widget);
    return h ? h->probe() : DrawerHostProbe{};
}

// Starts with the widget itself and climbs, so the innermost host wins; null when there is none.
GtkWidget *drawerHostOf(GtkWidget *widget)
{
    for (GtkWidget *w = widget; w; w = gtk_widget_get_parent(w)) {
        if (hostOf(w)) {
            return w;
        }
    }
    return nullptr;
}

} // namespace ferro
