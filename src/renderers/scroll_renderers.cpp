#include "scroll_renderers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "accessibility.h"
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
// The size of a child not measured yet, before any child was.
constexpr double kFirstEstimate = 44;
// Builds settle in a few rounds: each round's measured children move the
// estimated ones after them.
constexpr int kBuildRounds = 8;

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

class ScrollingContent;

// One child of the node. Built, it is a node widget in the scrolled box
// and answers sizes as the node view does; not built, the last size it had
// (kept when it was released), else the mean of the sizes measured so far.
struct Slot final : FlexChild {
    Slot(const ScrollingContent &content, NodePtr child) : owner(content), node(std::move(child)) {}
    Size sizeThatFits(const Proposal &proposal) override;

    const ScrollingContent &owner;
    NodePtr node;
    GtkWidget *widget = nullptr; // our reference, parented to the box
    bool known = false;
    Size size;
};

class ScrollingContent final : public NodeContent {
public:
    ScrollingContent(ScrollingKind kind, const FerroUINode &node);
    ~ScrollingContent() override;

    GtkWidget *widget() override { return outer_.get(); }
    void update(const FerroUINode &node) override;
    std::optional<Size> sizeThatFits(const Proposal &proposal) const override;
    void attached(NodeView &owner) override { owner_ = &owner; }
    void colorSchemeChanged(ColorScheme) override;

    GtkWidget *scrolled() const { return scrolled_; }
    GtkWidget *spinner() const { return spinner_; }
    ScrollingProbe probe() const;

    Size estimate() const
    {
        return known_ > 0 ? Size{sumWidth_ / double(known_), sumHeight_ / double(known_)}
                          : Size{kFirstEstimate, kFirstEstimate};
    }
    void remember(Slot &slot, const Size &size) const;
    void forget(Slot &slot) const;

private:
    struct Window {
        double from = 0, to = 0; // along the scrolling axis, content coordinates
    };

    void setChildren(const FerroUINode &node);
    ScrolledFrames layout(std::optional<double> width, std::optional<double> height) const;
    // The children near the visible part built (all of them both ways),
    // for a layout at 'width' and 'height'; 'page' stands in for the
    // viewport's length before it has one.
    void buildNear(std::optional<double> width, std::optional<double> height, double page) const;
    // Children far from it released, but never one holding the focus.
    void releaseFar(const std::vector<Rect> &frames) const;
    Window visibleWindow(double page) const;
    // The viewport's length before GTK gave it one: the screen's.
    double pageGuess() const;
    bool near(const Rect &frame, const Window &window, double margin) const;
    bool build(size_t index) const;
    void release(Slot &slot) const;
    static void onScrolled(GtkAdjustment *, gpointer self);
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

    // Building is part of measuring, as in a lazy stack: the sizing calls
    // (const for the node view) build and remember.
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<FlexChild *> childPtrs_;
    mutable double sumWidth_ = 0, sumHeight_ = 0;
    mutable int64_t known_ = 0;
    mutable int64_t built_ = 0;
    mutable int64_t builtEver_ = 0;
    // The box's last measure along the axis it scrolls, at an extent across.
    struct Measured {
        double across = -2;
        int extent = -1;
    };
    mutable Measured measured_;
    // The height last answered for a sideways strip.
    mutable std::optional<double> crossAnswered_;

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
    for (GtkAdjustment *adj : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_)),
                               gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_))}) {
        g_signal_connect(adj, "value-changed", G_CALLBACK(onScrolled), this);
        connected_.push_back(G_OBJECT(adj));
    }
    outer_ = adoptRef(g_object_ref_sink(outer));
    g_object_set_data(G_OBJECT(outer_.get()), kContentKey, this);
    setChildren(node);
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
    for (const std::unique_ptr<Slot> &slot : slots_) {
        release(*slot);
    }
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
        applyA11yLabel(scrolled_, config_.a11yLabel);
    }
    gtk_widget_queue_resize(host_);
}

void ScrollingContent::update(const FerroUINode &node)
{
    config_ = configFor(kind_, node);
    setChildren(node);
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

Size Slot::sizeThatFits(const Proposal &proposal)
{
    if (NodeView *view = widget ? nodeViewOf(widget) : nullptr) {
        const Size s = view->sizeThatFits(proposal);
        owner.remember(*this, s);
        return s;
    }
    return known ? size : owner.estimate();
}

void ScrollingContent::remember(Slot &slot, const Size &size) const
{
    forget(slot);
    slot.known = true;
    slot.size = size;
    sumWidth_ += size.width;
    sumHeight_ += size.height;
    ++known_;
}

void ScrollingContent::forget(Slot &slot) const
{
    if (slot.known) {
        slot.known = false;
        sumWidth_ -= slot.size.width;
        sumHeight_ -= slot.size.height;
        --known_;
    }
}

// The children matched to the old ones by id (a repeated id by position)
// and type: a kept child keeps its node widget, updated in place, and its
// measured size while its node is the same object.
void ScrollingContent::setChildren(const FerroUINode &node)
{
    std::unordered_map<uint32_t, std::vector<std::unique_ptr<Slot>>> byId;
    for (std::unique_ptr<Slot> &slot : slots_) {
        byId[slot->node->id].push_back(std::move(slot));
    }
    std::unordered_map<uint32_t, size_t> taken;
    std::vector<std::unique_ptr<Slot>> next;
    next.reserve(node.children().size());
    MountStats stats;
    for (const NodePtr &child : node.children()) {
        std::unique_ptr<Slot> slot;
        if (auto it = byId.find(child->id); it != byId.end()) {
            size_t &n = taken[child->id];
            if (n < it->second.size()) {
                slot = std::move(it->second[n++]);
            }
        }
        if (!slot) {
            slot = std::make_unique<Slot>(*this, child);
        } else if (slot->node->type != child->type) {
            release(*slot);
            forget(*slot);
            slot->node = child;
        } else if (slot->node != child) {
            slot->node = child;
            if (NodeView *view = slot->widget ? nodeViewOf(slot->widget) : nullptr) {
                view->update(child, stats);
            } else {
                forget(*slot);
            }
        }
        next.push_back(std::move(slot));
    }
    for (auto &[id, slots] : byId) {
        for (std::unique_ptr<Slot> &slot : slots) {
            if (slot) {
                release(*slot);
                forget(*slot);
            }
        }
    }
    slots_ = std::move(next);
    childPtrs_.assign(slots_.size(), nullptr);
    // Drawing and focus order follow child order.
    GtkWidget *previous = nullptr;
    for (size_t i = 0; i < slots_.size(); ++i) {
        childPtrs_[i] = slots_[i].get();
        if (GtkWidget *w = slots_[i]->widget) {
            if (gtk_widget_get_prev_sibling(w) != previous) {
                gtk_widget_insert_after(w, host_, previous);
            }
            previous = w;
        }
    }
    gtk_widget_queue_resize(host_);
}

bool ScrollingContent::build(size_t index) const
{
    Slot &slot = *slots_[index];
    if (slot.widget || !owner_) {
        return false;
    }
    MountStats stats;
    GtkWidget *w = owner_->mountChild(slot.node, stats);
    if (!w) {
        return false; // past the screen's bounds: not drawn
    }
    slot.widget = GTK_WIDGET(g_object_ref_sink(w));
    GtkWidget *previous = nullptr;
    for (size_t j = index; j-- > 0;) {
        if (slots_[j]->widget) {
            previous = slots_[j]->widget;
            break;
        }
    }
    gtk_widget_insert_after(w, host_, previous);
    ++built_;
    ++builtEver_;
    return true;
}

void ScrollingContent::release(Slot &slot) const
{
    if (!slot.widget) {
        return;
    }
    if (gtk_widget_get_parent(slot.widget)) {
        gtk_widget_unparent(slot.widget);
    }
    g_object_unref(slot.widget);
    slot.widget = nullptr;
    --built_;
}

ScrollingContent::Window ScrollingContent::visibleWindow(double page) const
{
    const bool vertical = config_.form == Form::vertical;
    GtkAdjustment *adj = vertical ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_))
                                  : gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled_));
    const double value = gtk_adjustment_get_value(adj);
    double length = gtk_adjustment_get_page_size(adj);
    if (length <= 0) {
        length = vertical ? gtk_widget_get_height(scrolled_) : gtk_widget_get_width(scrolled_);
    }
    if (length <= 0) {
        length = page;
    }
    return {value, value + std::max(0.0, length)};
}

double ScrollingContent::pageGuess() const
{
    if (!owner_) {
        return 0;
    }
    const LayoutEnvironment &env = owner_->renderContext()->env;
    return config_.form == Form::vertical ? env.availableHeight : env.availableWidth;
}

bool ScrollingContent::near(const Rect &frame, const Window &window, double margin) const
{
    const bool vertical = config_.form == Form::vertical;
    const double from = vertical ? frame.y : frame.x;
    const double to = from + (vertical ? frame.height : frame.width);
    return to >= window.from - margin && from <= window.to + margin;
}

void ScrollingContent::buildNear(std::optional<double> width, std::optional<double> height, double page) const
{
    if (!owner_) {
        return;
    }
    const bool all = config_.form == Form::both;
    if (all && built_ == int64_t(slots_.size())) {
        return;
    }
    const Window window = visibleWindow(page);
    for (int round = 0; round < kBuildRounds; ++round) {
        const ScrolledFrames f = layout(width, height);
        // With nothing measured yet one child is built first: the others
        // are then placed by its size rather than a guess.
        const bool guessing = known_ == 0 && !all;
        bool more = false;
        for (size_t i = 0; i < slots_.size() && i < f.frames.size() && !(guessing && more); ++i) {
            if (!slots_[i]->widget && (all || near(f.frames[i], window, kScrollOverscan))) {
                more = build(i) || more;
            }
        }
        if (!more) {
            break;
        }
    }
}

void ScrollingContent::releaseFar(const std::vector<Rect> &frames) const
{
    if (config_.form == Form::both) {
        return;
    }
    const Window window = visibleWindow(0);
    GtkRoot *root = gtk_widget_get_root(host_);
    GtkWidget *focus = root ? gtk_root_get_focus(root) : nullptr;
    for (size_t i = 0; i < slots_.size() && i < frames.size(); ++i) {
        Slot &slot = *slots_[i];
        if (slot.widget && !near(frames[i], window, 2 * kScrollOverscan) &&
            !(focus && (focus == slot.widget || gtk_widget_is_ancestor(focus, slot.widget)))) {
            release(slot);
        }
    }
}

// A scroll moves the visible part: the box places (and builds) again.
void ScrollingContent::onScrolled(GtkAdjustment *, gpointer data)
{
    gtk_widget_queue_allocate(static_cast<ScrollingContent *>(data)->host_);
}

void ScrollingContent::colorSchemeChanged(ColorScheme)
{
    // The screen's walk reaches the node views below ours only through
    // us: they are not the node view's children.
    std::vector<NodeView *> pending;
    for (const std::unique_ptr<Slot> &slot : slots_) {
        if (NodeView *view = slot->widget ? nodeViewOf(slot->widget) : nullptr) {
            pending.push_back(view);
        }
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        pending[i]->colorSchemeChanged();
        gtk_widget_queue_draw(nodeViewWidget(*pending[i]));
        pending.insert(pending.end(), pending[i]->children().begin(), pending[i]->children().end());
    }
}

ScrollingProbe ScrollingContent::probe() const
{
    return ScrollingProbe{scrolled_, int64_t(slots_.size()), built_, builtEver_};
}

ScrolledFrames ScrollingContent::layout(std::optional<double> width, std::optional<double> height) const
{
    const std::vector<FlexChild *> &kids = childPtrs_;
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
    const double page = pageGuess();
    Size s;
    if (config_.form == Form::horizontal) {
        buildNear(std::nullopt, h, w.value_or(page));
        const ScrolledFrames f = layout(std::nullopt, h);
        s = {w.value_or(f.content.width),
             kind_ == ScrollingKind::grid ? h.value_or(f.content.height) : f.content.height};
        if (kind_ != ScrollingKind::grid) {
            crossAnswered_ = f.content.height;
        }
    } else if (config_.form == Form::both) {
        if (!w || !h) {
            buildNear(std::nullopt, std::nullopt, page);
        }
        const ScrolledFrames f = layout(std::nullopt, std::nullopt);
        s = {w.value_or(f.content.width), h.value_or(f.content.height)};
    } else {
        if (!w) {
            buildNear(std::nullopt, std::nullopt, h.value_or(page));
        }
        const double width = w.value_or(layout(std::nullopt, std::nullopt).content.width);
        if (!h) {
            buildNear(width, std::nullopt, page);
        }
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
            buildNear(std::nullopt, std::nullopt, pageGuess());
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
    if (config_.form == Form::both) {
        across.reset();
    }
    std::optional<double> width, height;
    (orientation == GTK_ORIENTATION_VERTICAL ? width : height) = across;
    buildNear(width, height, pageGuess());
    const ScrolledFrames f = layout(width, height);
    const double extent = orientation == GTK_ORIENTATION_VERTICAL ? f.content.height : f.content.width;
    *minimum = *natural = int(std::ceil(std::min(extent, 1e7)));
    measured_ = {across.value_or(-1), *natural};
}

void ScrollingContent::allocateHost(int width, int height)
{
    if (!owner_) {
        return;
    }
    std::optional<double> w, h;
    if (config_.form == Form::vertical) {
        w = width;
    } else if (config_.form == Form::horizontal) {
        h = height;
    }
    buildNear(w, h, pageGuess());
    const ScrolledFrames f = layout(w, h);
    releaseFar(f.frames);
    frames_ = f.frames;
    for (size_t i = 0; i < slots_.size() && i < frames_.size(); ++i) {
        if (NodeView *view = slots_[i]->widget ? nodeViewOf(slots_[i]->widget) : nullptr) {
            owner_->placeChild(*view, frames_[i]);
        }
    }
    // Children measured now moved the estimates: the scrolled range follows.
    const double extent = config_.form == Form::vertical ? f.content.height : f.content.width;
    const double across = config_.form == Form::vertical ? width : height;
    if (config_.form != Form::both && measured_.across == across &&
        measured_.extent != int(std::ceil(std::min(extent, 1e7)))) {
        gtk_widget_queue_resize(host_);
    }
    // A strip is as high as its tallest child measured so far: one taller
    // than those before, built now, makes the node taller.
    if (config_.form == Form::horizontal && kind_ != ScrollingKind::grid && crossAnswered_ &&
        std::abs(f.content.height - *crossAnswered_) > 0.5) {
        crossAnswered_ = f.content.height;
        // The sizes cached for the old answer, ours and our ancestors', go.
        ++owner_->renderContext()->generation;
        gtk_widget_queue_resize(nodeViewWidget(*owner_));
    }
}

void ScrollingContent::snapshotHost(GtkSnapshot *snapshot)
{
    if (!owner_) {
        return;
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        GtkWidget *child = slots_[i]->widget;
        if (!child || !gtk_widget_get_parent(child)) {
            continue;
        }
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

ScrollingProbe scrollingProbe(GtkWidget *contentWidget)
{
    return contentPart<ScrollingContent>(contentWidget, kContentKey, &ScrollingContent::probe);
}

} // namespace ferro
