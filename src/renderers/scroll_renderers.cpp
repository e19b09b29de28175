#include "scroll_renderers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content_key.h"
#include "child_host.h"
#include "easing.h"
#include "element_bridge.h"
#include "gobject_ref.h"
#include "node_widget.h"
#include "pull_to_refresh.h"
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
        c.onRefresh = eventCallbackId(id);
        break;
    }
    }
    return c;
}

class ScrollingContent final : public NodeContent {
public:
    ScrollingContent(ScrollingKind kind, const FerroUINode &node);
    ~ScrollingContent() override;

    GtkWidget *widget() override { return outer_.get(); }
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

    ScrollingKind kind_;
    uint32_t nodeId_;
    Config config_;
    NodeView *owner_ = nullptr;
    GRef<GtkWidget> outer_; // held by us as well as by the node widget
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

    std::unique_ptr<PullToRefresh> pull_;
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

    GtkWidget *outer = nullptr;
    if (kind_ == ScrollingKind::refreshable) {
        outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        pull_ = std::make_unique<PullToRefresh>(outer, scrolled_, host_, kRefreshShowMs, [this] {
            if (config_.onRefresh == 0) {
                return false;
            }
            FerroElementBridge::sendPressEvent(uint32_t(config_.onRefresh), nodeId_);
            return true;
        });
        spinner_ = pull_->spinner();
        gtk_box_append(GTK_BOX(outer), spinner_);
        gtk_box_append(GTK_BOX(outer), scrolled_);
    } else {
        outer = scrolled_;
        g_signal_connect(scrolled_, "map", G_CALLBACK(onMap), this);
        GtkEventController *focus = gtk_event_controller_focus_new();
        g_signal_connect(focus, "enter", G_CALLBACK(onFocusEnter), this);
        gtk_widget_add_controller(scrolled_, focus);
        connected_ = {G_OBJECT(scrolled_), G_OBJECT(focus)};
    }
    outer_ = adoptRef(g_object_ref_sink(outer));
    g_object_set_data(G_OBJECT(outer_.get()), kContentKey, this);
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
    pull_.reset();
    childHostDetach(host_);
    g_object_set_data(G_OBJECT(outer_.get()), kContentKey, nullptr);
    outer_.reset();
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
    gtk_adjustment_set_value(adj, tween(self->animFrom_, target, t, Curve::CubicOut));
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
    return contentPart<ScrollingContent>(contentWidget, kContentKey, &ScrollingContent::scrolled);
}

GtkWidget *refreshSpinnerOf(GtkWidget *contentWidget)
{
    return contentPart<ScrollingContent>(contentWidget, kContentKey, &ScrollingContent::spinner);
}

} // namespace ferro
