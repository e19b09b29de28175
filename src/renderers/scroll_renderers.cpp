#include "scroll_renderers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "child_host.h"
#include "element_bridge.h"
#include "node_widget.h"
#include "scroll_layouts.h"

namespace ferro {

namespace {

constexpr const char *kContentKey = "ferro-scrolling-content";
constexpr double kAnchorEase = 0.25; // seconds

enum class Form { vertical, horizontal, both };

struct Config {
    Form form = Form::vertical;
    bool indicators = true;
    bool anchored = false;
    double gap = 0;
    int tracks = 2;
    double itemWidth = 200;
    double itemSpacing = 8;
    std::string a11yLabel;
    int64_t onRefresh = 0;
};

Config configFor(ScrollingKind kind, const FerroUINode &node)
{
    Config c;
    const GenericProps &p = node.props;
    const double layoutGap = node.layout ? std::max(0.0, double(node.layout->gap)) : 0.0;
    switch (kind) {
    case ScrollingKind::scrollView:
        if (p.getString("axis") == "both") {
            c.form = Form::both;
        } else if (p.getBool("horizontal")) {
            c.form = Form::horizontal;
        }
        c.indicators = p.getBool("shows_indicators", true);
        c.anchored = c.form == Form::vertical && p.getString("scroll_anchor") == "bottom";
        c.gap = std::isfinite(layoutGap) ? layoutGap : 0;
        break;
    case ScrollingKind::grid: {
        c.tracks = int(std::clamp<int64_t>(p.getInt("columns", 2), 1, 1000));
        const double gap = p.getFloat("gap");
        c.gap = std::isfinite(gap) && gap > 0 ? gap : 0;
        c.form = p.getBool("horizontal") ? Form::horizontal : Form::vertical;
        c.indicators = false;
        break;
    }
    case ScrollingKind::carousel: {
        const double w = p.getFloat("item_width");
        const double s = p.getFloat("item_spacing");
        c.itemWidth = std::isfinite(w) && w > 0 ? std::min(w, 1e5) : 200;
        c.itemSpacing = std::isfinite(s) && s > 0 ? std::min(s, 1e5) : 8;
        c.form = Form::horizontal;
        c.indicators = false;
        c.a11yLabel = p.getString("a11y_label");
        break;
    }
    case ScrollingKind::refreshable: {
        // A callback id, as every other renderer reads one: an id past the
        // 32 bits of an event's callback field, or below 1, sends nothing.
        const int64_t id = p.getCallbackId("on_refresh");
        c.onRefresh = id > 0 && id <= int64_t(UINT32_MAX) ? id : 0;
        break;
    }
    }
    return c;
}

double easeOutCubic(double t)
{
    const double u = 1 - t;
    return 1 - u * u * u;
}

class ScrollingContent final : public NodeContent {
public:
    ScrollingContent(ScrollingKind kind, const FerroUINode &node);
    ~ScrollingContent() override;

    GtkWidget *widget() override { return outer_; }
    void update(const FerroUINode &node) override;
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override;
    void attached(NodeView &owner) override
    {
        owner.hostChildren(host_);
        owner_ = &owner;
    }

    GtkWidget *scrolled() const { return scrolled_; }
    GtkWidget *spinner() const { return spinner_; }

private:
    std::vector<FlexChild *> children() const;
    ScrolledFrames layout(std::optional<double> width, std::optional<double> height) const;
    void applyConfig();
    void measureHost(GtkOrientation orientation, int forSize, int *minimum, int *natural) const;
    void allocateHost(int width, int height);
    void snapshotHost(GtkSnapshot *snapshot);

    // The bottom anchor: scrolls so the end of the content shows, over
    // 'seconds' (0: at the next frame, after layout).
    void scrollToEnd(double seconds);
    void ensureTick();
    bool textFieldHasFocus() const;
    static gboolean onTick(GtkWidget *, GdkFrameClock *clock, gpointer self);
    static void onMap(GtkWidget *, gpointer self);
    static void onFocusEnter(GtkEventControllerFocus *, gpointer self);

    // The pull to refresh.
    void refresh();
    static gboolean onRefreshEnd(gpointer self);
    static gboolean onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer self);
    static gboolean onScroll(GtkEventControllerScroll *controller, double dx, double dy, gpointer self);
    static void onScrollEnd(GtkEventControllerScroll *, gpointer self);
    static void onDragUpdate(GtkGestureDrag *, double dx, double dy, gpointer self);
    static void onDragEnd(GtkGestureDrag *, double, double, gpointer self);
    static void onPressFocus(GtkGestureClick *gesture, int, double, double, gpointer self);
    bool atTop() const;
    void pulled(double distance);

    ScrollingKind kind_;
    uint32_t nodeId_;
    Config config_;
    NodeView *owner_ = nullptr;
    GtkWidget *outer_ = nullptr; // held by us as well as by the node widget
    GtkWidget *scrolled_ = nullptr;
    GtkWidget *host_ = nullptr;
    GtkWidget *spinner_ = nullptr;
    std::vector<GObject *> connected_;
    std::vector<Rect> frames_;
    int64_t descendants_ = 0;

    guint tick_ = 0;
    double animFrom_ = 0;
    gint64 animStart_ = -1;
    double animSeconds_ = 0;
    int animTicks_ = 0;
    bool animating_ = false;
    bool focusCheck_ = false;

    guint refreshTimer_ = 0;
    double pull_ = 0;
    bool pullDone_ = false;
};

ScrollingContent::ScrollingContent(ScrollingKind kind, const FerroUINode &node)
    : kind_(kind), nodeId_(node.id), config_(configFor(kind, node)), descendants_(descendantCount(node))
{
    host_ = childHostNew("ferro-scrolled-box");
    ChildHostFunctions f;
    f.measure = [this](GtkOrientation o, int forSize, int *minimum, int *natural) {
        measureHost(o, forSize, minimum, natural);
    };
    f.allocate = [this](int w, int h) { allocateHost(w, h); };
    f.snapshot = [this](GtkSnapshot *s) { snapshotHost(s); };
    childHostSetFunctions(host_, std::move(f));

    scrolled_ = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled_), host_);
    gtk_widget_set_hexpand(scrolled_, TRUE);
    gtk_widget_set_vexpand(scrolled_, TRUE);

    if (kind_ == ScrollingKind::refreshable) {
        outer_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        spinner_ = gtk_spinner_new();
        gtk_widget_set_size_request(spinner_, 24, 24);
        gtk_widget_set_margin_top(spinner_, 8);
        gtk_widget_set_margin_bottom(spinner_, 8);
        gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
        gtk_widget_set_visible(spinner_, FALSE);
        gtk_box_append(GTK_BOX(outer_), spinner_);
        gtk_box_append(GTK_BOX(outer_), scrolled_);
        // Focus lands inside on a click, so F5 and Ctrl+R reach it.
        gtk_widget_set_focusable(host_, TRUE);

        GtkEventController *key = gtk_event_controller_key_new();
        g_signal_connect(key, "key-pressed", G_CALLBACK(onKey), this);
        gtk_widget_add_controller(outer_, key);

        GtkGesture *focusClick = gtk_gesture_click_new();
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(focusClick), GTK_PHASE_CAPTURE);
        g_signal_connect(focusClick, "pressed", G_CALLBACK(onPressFocus), this);
        gtk_widget_add_controller(outer_, GTK_EVENT_CONTROLLER(focusClick));

        GtkEventController *scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
        gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
        g_signal_connect(scroll, "scroll", G_CALLBACK(onScroll), this);
        g_signal_connect(scroll, "scroll-end", G_CALLBACK(onScrollEnd), this);
        gtk_widget_add_controller(scrolled_, scroll);

        GtkGesture *drag = gtk_gesture_drag_new();
        gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(drag), TRUE);
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
        g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), this);
        g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), this);
        gtk_widget_add_controller(scrolled_, GTK_EVENT_CONTROLLER(drag));

        connected_ = {G_OBJECT(key), G_OBJECT(focusClick), G_OBJECT(scroll), G_OBJECT(drag)};
    } else {
        outer_ = scrolled_;
        g_signal_connect(scrolled_, "map", G_CALLBACK(onMap), this);
        GtkEventController *focus = gtk_event_controller_focus_new();
        g_signal_connect(focus, "enter", G_CALLBACK(onFocusEnter), this);
        gtk_widget_add_controller(scrolled_, focus);
        connected_ = {G_OBJECT(scrolled_), G_OBJECT(focus)};
    }
    g_object_ref_sink(outer_);
    g_object_set_data(G_OBJECT(outer_), kContentKey, this);
    applyConfig();
}

ScrollingContent::~ScrollingContent()
{
    // Nothing of ours runs once the node has gone: the widgets may live on
    // a little in GTK's hands.
    for (GObject *object : connected_) {
        g_signal_handlers_disconnect_by_data(object, this);
    }
    if (tick_) {
        gtk_widget_remove_tick_callback(scrolled_, tick_);
    }
    if (refreshTimer_) {
        g_source_remove(refreshTimer_);
    }
    childHostDetach(host_);
    g_object_set_data(G_OBJECT(outer_), kContentKey, nullptr);
    g_object_unref(outer_);
}

void ScrollingContent::applyConfig()
{
    auto policy = [&](bool scrolls) {
        return !scrolls ? GTK_POLICY_NEVER : config_.indicators ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL;
    };
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), policy(config_.form != Form::vertical),
                                   policy(config_.form != Form::horizontal));
    // An anchored view goes to its end when a field inside takes focus; the
    // viewport's own scroll to the focused field would stop short of it.
    if (GtkWidget *viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled_));
        GTK_IS_VIEWPORT(viewport)) {
        gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport), !config_.anchored);
    }
    if (kind_ == ScrollingKind::carousel) {
        if (config_.a11yLabel.empty()) {
            gtk_accessible_reset_property(GTK_ACCESSIBLE(scrolled_), GTK_ACCESSIBLE_PROPERTY_LABEL);
        } else {
            gtk_accessible_update_property(GTK_ACCESSIBLE(scrolled_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           config_.a11yLabel.c_str(), -1);
        }
    }
    gtk_widget_queue_resize(host_);
}

void ScrollingContent::update(const FerroUINode &node)
{
    config_ = configFor(kind_, node);
    applyConfig();
    // Only a change in the number of nodes below scrolls: a changed text
    // keeps the place.
    const int64_t count = descendantCount(node);
    if (count != descendants_) {
        descendants_ = count;
        if (config_.anchored) {
            scrollToEnd(kAnchorEase);
        }
    }
}

std::vector<FlexChild *> ScrollingContent::children() const
{
    std::vector<FlexChild *> out;
    if (owner_) {
        out.assign(owner_->children().begin(), owner_->children().end());
    }
    return out;
}

ScrolledFrames ScrollingContent::layout(std::optional<double> width, std::optional<double> height) const
{
    const std::vector<FlexChild *> kids = children();
    switch (kind_) {
    case ScrollingKind::grid:
        return config_.form == Form::horizontal
                   ? gridLayout(kids, config_.tracks, config_.gap, height.value_or(0), true)
                   : gridLayout(kids, config_.tracks, config_.gap, width.value_or(0), false);
    case ScrollingKind::carousel:
        return carouselLayout(kids, config_.itemWidth, config_.itemSpacing);
    case ScrollingKind::refreshable:
        return stackVertically(kids, width, 0);
    case ScrollingKind::scrollView:
        break;
    }
    switch (config_.form) {
    case Form::both:
        return layerAtOrigin(kids); // one child or several, at the top-left
    case Form::horizontal:
        return stackHorizontally(kids, config_.gap);
    case Form::vertical:
        break;
    }
    return stackVertically(kids, width, config_.gap, config_.anchored ? 1 : 0);
}

// Along the axis it scrolls, a scrolling container takes what it is
// offered; across it, the size of its content unless offered one.
std::optional<Size> ScrollingContent::sizeThatFits(const Proposal &p) const
{
    auto finite = [](const std::optional<double> &v) -> std::optional<double> {
        return v && std::isfinite(*v) ? v : std::nullopt;
    };
    const std::optional<double> w = finite(p.width), h = finite(p.height);
    Size s;
    if (config_.form == Form::horizontal) {
        const ScrolledFrames f = layout(std::nullopt, h);
        s = {w.value_or(f.content.width),
             kind_ == ScrollingKind::grid ? h.value_or(f.content.height) : f.content.height};
    } else if (config_.form == Form::both) {
        const ScrolledFrames f = layout(std::nullopt, std::nullopt);
        s = {w.value_or(f.content.width), h.value_or(f.content.height)};
    } else {
        const double width = w.value_or(layout(std::nullopt, std::nullopt).content.width);
        s = {width, h.value_or(layout(width, std::nullopt).content.height)};
    }
    if (spinner_ && gtk_widget_get_visible(spinner_) && !h) {
        s.height += 40;
    }
    return s;
}

void ScrollingContent::measureHost(GtkOrientation orientation, int forSize, int *minimum, int *natural) const
{
    const bool alongScroll = config_.form == Form::both ||
                             (orientation == GTK_ORIENTATION_VERTICAL) == (config_.form == Form::vertical);
    if (!alongScroll) {
        // Across the axis it scrolls the box takes the viewport's size.
        *minimum = 0;
        if (kind_ == ScrollingKind::grid) {
            *minimum = int(std::ceil(gridMinimumExtent(config_.tracks, config_.gap)));
        }
        *natural = *minimum;
        if (config_.form == Form::horizontal && kind_ != ScrollingKind::grid) {
            *natural = int(std::ceil(layout(std::nullopt, std::nullopt).content.height));
        }
        return;
    }
    std::optional<double> across;
    if (forSize >= 0) {
        across = forSize;
    } else if (gtk_widget_get_width(host_) > 0) {
        across = orientation == GTK_ORIENTATION_VERTICAL ? gtk_widget_get_width(host_) : gtk_widget_get_height(host_);
    }
    ScrolledFrames f = orientation == GTK_ORIENTATION_VERTICAL ? layout(across, std::nullopt)
                                                               : layout(std::nullopt, across);
    if (config_.form == Form::both) {
        f = layout(std::nullopt, std::nullopt);
    }
    const double extent = orientation == GTK_ORIENTATION_VERTICAL ? f.content.height : f.content.width;
    *minimum = *natural = int(std::ceil(std::min(extent, 1e7)));
}

void ScrollingContent::allocateHost(int width, int height)
{
    if (!owner_) {
        return;
    }
    const ScrolledFrames f = config_.form == Form::vertical ? layout(double(width), std::nullopt)
                                                            : layout(std::nullopt, double(height));
    frames_ = f.frames;
    const std::vector<NodeView *> &kids = owner_->children();
    for (size_t i = 0; i < kids.size() && i < frames_.size(); ++i) {
        owner_->placeChild(*kids[i], frames_[i]);
    }
}

void ScrollingContent::snapshotHost(GtkSnapshot *snapshot)
{
    if (!owner_) {
        return;
    }
    const std::vector<NodeView *> &kids = owner_->children();
    for (size_t i = 0; i < kids.size(); ++i) {
        GtkWidget *child = nodeViewWidget(*kids[i]);
        if (kind_ == ScrollingKind::carousel && i < frames_.size()) {
            const Rect &r = frames_[i];
            GskRoundedRect clip;
            const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height));
            gsk_rounded_rect_init_from_rect(&clip, &bounds, 16.f);
            gtk_snapshot_push_rounded_clip(snapshot, &clip);
            gtk_widget_snapshot_child(host_, child, snapshot);
            gtk_snapshot_pop(snapshot);
        } else {
            gtk_widget_snapshot_child(host_, child, snapshot);
        }
    }
}

void ScrollingContent::scrollToEnd(double seconds)
{
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
    animFrom_ = gtk_adjustment_get_value(adj);
    animStart_ = -1;
    animSeconds_ = seconds;
    animTicks_ = 0;
    animating_ = true;
    ensureTick();
}

void ScrollingContent::ensureTick()
{
    if (!tick_) {
        tick_ = gtk_widget_add_tick_callback(scrolled_, onTick, this, nullptr);
    }
}

bool ScrollingContent::textFieldHasFocus() const
{
    GtkRoot *root = gtk_widget_get_root(scrolled_);
    GtkWidget *focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && gtk_widget_is_ancestor(focus, scrolled_) && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus));
}

gboolean ScrollingContent::onTick(GtkWidget *, GdkFrameClock *clock, gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    if (self->focusCheck_) {
        self->focusCheck_ = false;
        if (self->config_.anchored && self->textFieldHasFocus()) {
            self->scrollToEnd(kAnchorEase);
        }
    }
    if (!self->animating_) {
        self->tick_ = 0;
        return G_SOURCE_REMOVE;
    }
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (self->animStart_ < 0) {
        self->animStart_ = now;
    }
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(self->scrolled_));
    // The end is read at every frame: the content that made us scroll is
    // laid out only after the first one.
    const double target = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
    const double t = self->animSeconds_ > 0 ? double(now - self->animStart_) / (self->animSeconds_ * 1e6) : 1.0;
    const double k = easeOutCubic(std::clamp(t, 0.0, 1.0));
    gtk_adjustment_set_value(adj, self->animFrom_ + (target - self->animFrom_) * k);
    ++self->animTicks_;
    const bool there = std::abs(gtk_adjustment_get_value(adj) - std::max(0.0, target)) < 0.5;
    if ((t >= 1 && self->animTicks_ >= 3 && there) || self->animTicks_ > 240) {
        self->animating_ = false;
        self->tick_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void ScrollingContent::onMap(GtkWidget *, gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    if (self->config_.anchored) {
        self->scrollToEnd(0);
    }
}

// The desktop has no on-screen keyboard coming up: a text field inside
// taking focus is when the chat's end must show.
void ScrollingContent::onFocusEnter(GtkEventControllerFocus *, gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    if (!self->config_.anchored) {
        return;
    }
    // The window names its new focus only after the crossing: the field is
    // looked at on the next frame.
    self->focusCheck_ = true;
    self->ensureTick();
}

void ScrollingContent::refresh()
{
    if (refreshTimer_) {
        return; // one refresh at a time
    }
    if (config_.onRefresh == 0) {
        return; // the indicator would show and end at once
    }
    gtk_widget_set_visible(spinner_, TRUE);
    gtk_spinner_start(GTK_SPINNER(spinner_));
    FerroElementBridge::sendPressEvent(uint32_t(config_.onRefresh), nodeId_);
    refreshTimer_ = g_timeout_add(kRefreshShowMs, onRefreshEnd, this);
}

gboolean ScrollingContent::onRefreshEnd(gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    self->refreshTimer_ = 0;
    gtk_spinner_stop(GTK_SPINNER(self->spinner_));
    gtk_widget_set_visible(self->spinner_, FALSE);
    return G_SOURCE_REMOVE;
}

gboolean ScrollingContent::onKey(GtkEventControllerKey *, guint keyval, guint, GdkModifierType state, gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    const bool ctrl = (state & GDK_CONTROL_MASK) != 0;
    if (keyval == GDK_KEY_F5 || (ctrl && (keyval == GDK_KEY_r || keyval == GDK_KEY_R))) {
        self->refresh();
        return TRUE;
    }
    return FALSE;
}

void ScrollingContent::onPressFocus(GtkGestureClick *gesture, int, double, double, gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    GtkRoot *root = gtk_widget_get_root(self->host_);
    GtkWidget *focus = root ? gtk_root_get_focus(root) : nullptr;
    if (!focus || !gtk_widget_is_ancestor(focus, self->outer_)) {
        gtk_widget_grab_focus(self->host_);
    }
    // Only noticed: the press goes on to the gestures below.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
}

bool ScrollingContent::atTop() const
{
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_));
    return gtk_adjustment_get_value(adj) <= gtk_adjustment_get_lower(adj) + 0.5;
}

void ScrollingContent::pulled(double distance)
{
    if (!pullDone_ && distance >= kPullDistance) {
        pullDone_ = true;
        refresh();
    }
}

// Touchpad scrolling (surface units) up past the top accumulates a pull;
// a mouse wheel never pulls.
gboolean ScrollingContent::onScroll(GtkEventControllerScroll *controller, double, double dy, gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    if (gtk_event_controller_scroll_get_unit(controller) != GDK_SCROLL_UNIT_SURFACE) {
        return FALSE;
    }
    if (dy < 0 && self->atTop()) {
        self->pull_ += -dy;
        self->pulled(self->pull_);
    } else if (dy > 0) {
        self->pull_ = 0;
    }
    return FALSE;
}

void ScrollingContent::onScrollEnd(GtkEventControllerScroll *, gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    self->pull_ = 0;
    self->pullDone_ = false;
}

void ScrollingContent::onDragUpdate(GtkGestureDrag *, double, double dy, gpointer data)
{
    auto *self = static_cast<ScrollingContent *>(data);
    if (self->atTop()) {
        self->pulled(dy);
    }
}

void ScrollingContent::onDragEnd(GtkGestureDrag *, double, double, gpointer data)
{
    static_cast<ScrollingContent *>(data)->pullDone_ = false;
}

ScrollingContent *contentOf(GtkWidget *w)
{
    return w ? static_cast<ScrollingContent *>(g_object_get_data(G_OBJECT(w), kContentKey)) : nullptr;
}

} // namespace

int64_t descendantCount(const FerroUINode &node)
{
    // Without recursion: trees may be deep.
    int64_t count = 0;
    std::vector<const FerroUINode *> pending{&node};
    while (!pending.empty()) {
        const FerroUINode *n = pending.back();
        pending.pop_back();
        for (const NodePtr &child : n->children()) {
            ++count;
            pending.push_back(child.get());
        }
    }
    return count;
}

std::unique_ptr<NodeContent> makeScrollingContent(ScrollingKind kind, const FerroUINode &node)
{
    return std::make_unique<ScrollingContent>(kind, node);
}

GtkWidget *scrolledWindowOf(GtkWidget *contentWidget)
{
    ScrollingContent *c = contentOf(contentWidget);
    return c ? c->scrolled() : nullptr;
}

GtkWidget *refreshSpinnerOf(GtkWidget *contentWidget)
{
    ScrollingContent *c = contentOf(contentWidget);
    return c ? c->spinner() : nullptr;
}

} // namespace ferro
