#include "node_widget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "console_log.h"
#include "click_handlers.h"
#include "node_modifiers.h"
#include "style_painter.h"
#include "toolkit_boundary.h"

// ---- the GObject type --------------------------------------------------------

struct FerroNodeWidget {
    GtkWidget parent_instance;
    ferro::NodeView *view;
};

struct FerroNodeWidgetClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(FerroNodeWidget, ferro_node_widget, GTK_TYPE_WIDGET)

namespace {

// gsk_transform_translate with a point value.
inline GskTransform *translated(GskTransform *t, graphene_point_t p) { return gsk_transform_translate(t, &p); }

// The whole pixels a text is laid out at for a share of 'width': rounded up,
// a share a hair past a whole pixel (the sum of fractions) taken as that.
int textLayoutWidth(double width) { return static_cast<int>(std::ceil(width - 1e-4)); }

FerroNodeWidget *asNodeWidget(GtkWidget *w)
{
    return G_TYPE_CHECK_INSTANCE_TYPE(w, ferro_node_widget_get_type()) ? reinterpret_cast<FerroNodeWidget *>(w)
                                                                       : nullptr;
}

void nodeWidgetDispose(GObject *object)
{
    auto *self = reinterpret_cast<FerroNodeWidget *>(object);
    delete self->view; // unparents the children
    self->view = nullptr;
    G_OBJECT_CLASS(ferro_node_widget_parent_class)->dispose(object);
}

// GTK sees a node widget as taking any size: its parent node view decides
// sizes through proposals, and the tree renderer's host gives the root the
// whole screen.
void nodeWidgetMeasure(GtkWidget *, GtkOrientation, int, int *minimum, int *natural, int *minBaseline, int *natBaseline)
{
    *minimum = 0;
    *natural = 0;
    *minBaseline = -1;
    *natBaseline = -1;
}

void nodeWidgetAllocate(GtkWidget *widget, int width, int height, int)
{
    if (auto *self = asNodeWidget(widget); self && self->view) {
        self->view->allocate(width, height);
    }
}

gboolean nodeWidgetContains(GtkWidget *widget, double x, double y)
{
    auto *self = asNodeWidget(widget);
    return self && self->view && self->view->contains(x, y);
}

void nodeWidgetSnapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    if (auto *self = asNodeWidget(widget); self && self->view) {
        self->view->snapshot(snapshot);
    }
}

} // namespace

static void ferro_node_widget_class_init(FerroNodeWidgetClass *klass)
{
    G_OBJECT_CLASS(klass)->dispose = nodeWidgetDispose;
    GtkWidgetClass *widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = nodeWidgetMeasure;
    widgetClass->size_allocate = nodeWidgetAllocate;
    widgetClass->snapshot = nodeWidgetSnapshot;
    widgetClass->contains = nodeWidgetContains;
    gtk_widget_class_set_css_name(widgetClass, "ferro-node");
}

static void ferro_node_widget_init(FerroNodeWidget *self) { self->view = nullptr; }

namespace ferro {

namespace {
std::array<NodeModifierHooks, kModifierSlots> &modifierSlots()
{
    static std::array<NodeModifierHooks, kModifierSlots> slots;
    return slots;
}
} // namespace

void setNodeModifier(ModifierSlot slot, NodeModifierHooks hooks)
{
    modifierSlots()[static_cast<std::size_t>(slot)] = std::move(hooks);
}

const std::array<NodeModifierHooks, kModifierSlots> &nodeModifiers() { return modifierSlots(); }

LayoutStats &layoutStats()
{
    static LayoutStats stats;
    return stats;
}

struct NodeViewAccess {
    static GtkWidget *widget(const NodeView &v) { return v.widget_; }
};

GtkWidget *nodeViewWidget(const NodeView &view) { return NodeViewAccess::widget(view); }

NodeView *nodeViewOf(GtkWidget *widget)
{
    FerroNodeWidget *self = widget ? asNodeWidget(widget) : nullptr;
    return self ? self->view : nullptr;
}

NodeView::NodeView(GtkWidget *widget, NodePtr node, std::shared_ptr<RenderContext> context, uint32_t depth)
    : widget_(widget), node_(std::move(node)), context_(std::move(context)), depth_(depth)
{
}

NodeView::~NodeView()
{
    --context_->mountedNodes;
    // Children first: hosted ones live inside the content widget.
    for (NodeView *child : children_) {
        gtk_widget_unparent(child->widget_);
    }
    if (contentWidget_) {
        gtk_widget_unparent(contentWidget_);
    }
}

GtkWidget *NodeView::create(NodePtr node, std::shared_ptr<RenderContext> context, MountStats &stats, uint32_t depth)
{
    GtkWidget *widget = GTK_WIDGET(g_object_new(ferro_node_widget_get_type(), nullptr));
    auto *view = new NodeView(widget, std::move(node), std::move(context), depth);
    reinterpret_cast<FerroNodeWidget *>(widget)->view = view;
    ++stats.created;
    ++view->context_->mountedNodes;
    view->mountContent(stats);
    view->mountChildren(stats);
    view->refreshRules();
    for (const NodeModifierHooks &hooks : nodeModifiers()) {
        if (hooks.mounted) {
            hooks.mounted(*view);
        }
    }
    return widget;
}

void NodeView::mountContent(MountStats &)
{
    hasRenderer_ = false;
    if (auto routine = NodeRendererRegistry::shared().get(node_->type)) {
        hasRenderer_ = true;
        content_ = (*routine)(*node_);
        if (content_ && content_->hostsChildren()) {
            hasRenderer_ = false;
            content_->attach(widget_);
            return;
        }
        contentWidget_ = content_ ? content_->widget() : nullptr;
        if (contentWidget_) {
            gtk_widget_set_parent(contentWidget_, widget_);
            content_->colorSchemeChanged(context_->scheme);
            // No clip of the node's own: what draws past its frame (a line's
            // stroke, a scaled spinner, a leaf allocated at its minimum) is
            // seen; only the style's corner radius clips.
            content_->attached(*this);
        }
    }
}

void NodeView::swapContentWidget(GtkWidget *next)
{
    GtkWidget *previous = contentWidget_;
    if (!next || next == previous || !previous) {
        return;
    }
    // In its place in drawing order: below the children.
    gtk_widget_insert_after(next, widget_, previous);
    gtk_widget_unparent(previous);
    contentWidget_ = next;
    sizes_.clear();
    leaf_ = {};
    gtk_widget_queue_resize(widget_);
}

void NodeView::colorSchemeChanged()
{
    if (content_) {
        content_->colorSchemeChanged(context_->scheme);
    }
    if (contentWidget_) {
        gtk_widget_queue_draw(contentWidget_);
    }
}

GtkWidget *NodeView::makeChild(const NodePtr &child, MountStats &stats)
{
    RenderContext &ctx = *context_;
    if (depth_ + 1 > ctx.maxDepth) {
        if (!ctx.depthLogged) {
            ctx.depthLogged = true;
            consoleLog("FerroTreeRenderer: tree deeper than " + std::to_string(ctx.maxDepth) +
                       " levels; deeper nodes are not drawn");
        }
        return nullptr;
    }
    if (ctx.mountedNodes >= ctx.maxNodes) {
        if (!ctx.countLogged) {
            ctx.countLogged = true;
            consoleLog("FerroTreeRenderer: tree has more than " + std::to_string(ctx.maxNodes) +
                       " nodes; the rest are not drawn");
        }
        return nullptr;
    }
    return create(child, context_, stats, depth_ + 1);
}

void NodeView::mountChildren(MountStats &stats)
{
    if (hasRenderer_ && !host_) {
        return; // renderers that draw children mount them themselves
    }
    customLayout_ = containerLayoutFor(node_->type);
    for (const NodePtr &child : node_->children()) {
        GtkWidget *w = makeChild(child, stats);
        if (!w) {
            break;
        }
        gtk_widget_set_parent(w, host_ ? host_ : widget_);
        children_.push_back(nodeViewOf(w));
    }
}

void NodeView::refreshRules()
{
    childPtrs_.assign(children_.begin(), children_.end());
    // The container's children are the mounted ones, so the rules line up
    // with the views even when a bound cut the list short.
    NodeList mounted;
    mounted.reserve(children_.size());
    for (NodeView *c : children_) {
        mounted.push_back(c->node_);
    }
    flex_ = FlexContainer{containerRulesFor(*node_), std::move(mounted)};
    invalidate();
}

void NodeView::invalidate()
{
    cache_ = flex_.makeCache(childPtrs_.size());
    sizes_.clear();
    leaf_ = {};
    generation_ = 0;
}

void NodeView::ensureCurrent()
{
    if (generation_ == context_->generation) {
        return;
    }
    generation_ = context_->generation;
    LayoutEnvironment env = context_->env;
    env.rightToLeft = gtk_widget_get_direction(widget_) == GTK_TEXT_DIR_RTL;
    frame_ = resolveNodeFrame(node_->layout ? &*node_->layout : nullptr, env);
    cache_.sizeCache.clear();
    sizes_.clear();
    leaf_ = {};
}

void NodeView::update(NodePtr node, MountStats &stats)
{
    if (node == node_) {
        return;
    }
    ++stats.updated;
    node_ = std::move(node);
    if (content_) {
        content_->update(*node_);
    }
    reconcileChildren(stats);
    refreshRules();
    for (const NodeModifierHooks &hooks : nodeModifiers()) {
        if (hooks.updated) {
            hooks.updated(*this);
        }
    }
    gtk_widget_queue_resize(widget_);
}

void NodeView::reconcileChildren(MountStats &stats)
{
    if (hasRenderer_ && !host_) {
        return;
    }
    GtkWidget *parent = host_ ? host_ : widget_;
    // Old views by id, in order; a duplicate id takes them by position.
    std::unordered_map<uint32_t, std::vector<NodeView *>> byId;
    for (NodeView *c : children_) {
        byId[c->id()].push_back(c);
    }
    std::unordered_map<uint32_t, size_t> taken;
    std::vector<NodeView *> next;
    next.reserve(node_->children().size());
    for (const NodePtr &child : node_->children()) {
        NodeView *kept = nullptr;
        if (auto it = byId.find(child->id); it != byId.end()) {
            size_t &n = taken[child->id];
            if (n < it->second.size()) {
                kept = it->second[n];
                it->second[n] = nullptr;
                ++n;
            }
        }
        if (kept && kept->node_->type == child->type) {
            kept->update(child, stats);
            next.push_back(kept);
            continue;
        }
        if (kept) {
            ++stats.recreated;
            gtk_widget_unparent(kept->widget_);
        }
        GtkWidget *w = makeChild(child, stats);
        if (!w) {
            break;
        }
        gtk_widget_set_parent(w, parent);
        next.push_back(nodeViewOf(w));
    }
    for (auto &[id, views] : byId) {
        for (NodeView *v : views) {
            if (v) {
                ++stats.removed;
                gtk_widget_unparent(v->widget_);
            }
        }
    }
    // Drawing order follows child order.
    GtkWidget *previous = host_ ? nullptr : contentWidget_;
    for (NodeView *v : next) {
        if (gtk_widget_get_prev_sibling(v->widget_) != previous) {
            gtk_widget_insert_after(v->widget_, parent, previous);
        }
        previous = v->widget_;
    }
    children_ = std::move(next);
}

Size NodeView::Content::sizeThatFits(const Proposal &proposal)
{
    NodeView &v = owner_;
    if (v.contentWidget_) {
        if (std::optional<Size> own = v.content_->sizeThatFits(proposal)) {
            return *own;
        }
        // A leaf: GTK's own measure, never below its minimum width.
        LeafMeasures &leaf = v.leaf_;
        if (!leaf.widthsKnown) {
            ++layoutStats().leafMeasures;
            gtk_widget_measure(v.contentWidget_, GTK_ORIENTATION_HORIZONTAL, -1, &leaf.minWidth, &leaf.naturalWidth,
                               nullptr, nullptr);
            leaf.widthsKnown = true;
        }
        double w = leaf.naturalWidth;
        if (proposal.width && std::isfinite(*proposal.width)) {
            const bool fills = v.content_->fillsProposedWidth() && gtk_widget_get_visible(v.contentWidget_);
            w = std::max<double>(leaf.minWidth,
                                 fills ? *proposal.width : std::min<double>(leaf.naturalWidth, *proposal.width));
        }
        return {w, static_cast<double>(v.leafHeightFor(textLayoutWidth(w)))};
    }
    if (v.hasRenderer_ || v.childPtrs_.empty()) {
        if (v.hasRenderer_ && !v.contentWidget_) {
            return {0, 0}; // draws nothing, takes no space
        }
        // A childless container takes what it is offered.
        return {proposal.width.value_or(0), proposal.height.value_or(0)};
    }
    if (v.customLayout_) {
        return v.customLayout_->sizeThatFits(proposal, v.childPtrs_, v.flex_.childNodes);
    }
    MeasureResult r = v.flex_.sizeThatFits(proposal, v.childPtrs_, v.cache_);
    LayoutStats &stats = layoutStats();
    stats.maxPerChildPerPass = std::max(stats.maxPerChildPerPass, r.stats.maxPerChild);
    return r.size;
}

int NodeView::leafHeightFor(int width)
{
    // Text is as tall at any width it fits in on its natural lines as at
    // its natural width: every such proposal shares one layout.
    if (leaf_.widthsKnown && width > leaf_.naturalWidth &&
        (GTK_IS_LABEL(contentWidget_) || (content_ && content_->measuresAsText()))) {
        width = leaf_.naturalWidth;
    }
    for (const auto &[w, h] : leaf_.heights) {
        if (w == width) {
            return h;
        }
    }
    ++layoutStats().leafMeasures;
    int minH = 0, natH = 0;
    gtk_widget_measure(contentWidget_, GTK_ORIENTATION_VERTICAL, width, &minH, &natH, nullptr, nullptr);
    leaf_.heights.emplace_back(width, natH);
    return natH;
}

Size NodeView::sizeThatFits(const Proposal &proposal)
{
    ensureCurrent();
    ++layoutStats().measurements;
    const ProposalKey key = ProposalKey::of(proposal);
    if (auto it = sizes_.find(key); it != sizes_.end()) {
        return it->second;
    }
    const Size size = nodeSizeThatFits(frame_, proposal, contentChild_);
    sizes_.emplace(key, size);
    return size;
}

void NodeView::allocate(int width, int height)
{
    RenderContext &ctx = *context_;
    if (depth_ == 1 && ctx.tracksRootSize && (ctx.env.availableWidth != width || ctx.env.availableHeight != height)) {
        // The screen's real size: percentages below follow the window.
        ctx.env.availableWidth = width;
        ctx.env.availableHeight = height;
        ++ctx.generation;
    }
    ensureCurrent();
    allocatedGeneration_ = ctx.generation;
    // Its content and children are laid out at the size the parent's layout
    // gave it, not that size rounded to pixels: measured again at the rounded
    // size, a wrapped text could take other lines than the parent counted on.
    const auto shareOf = [](double placed, int allocated) {
        return placed >= 0 && std::abs(placed - allocated) < 1 ? placed : double(allocated);
    };
    const Size share{shareOf(placedSize_.width, width), shareOf(placedSize_.height, height)};
    const NodeBoxes boxes = placeNode(frame_, Rect{0, 0, double(width), double(height)}, share, contentChild_);
    frameRect_ = boxes.frame;
    styleRect_ = boxes.box;
    const bool hidden = frame_.opacity <= 0;
    gtk_widget_set_can_target(widget_, !hidden);

    if (contentWidget_) {
        const PixelRect px = pixelRect(boxes.content);
        int minW = 0, natW = 0, minH = 0;
        gtk_widget_measure(contentWidget_, GTK_ORIENTATION_HORIZONTAL, -1, &minW, &natW, nullptr, nullptr);
        const bool text = GTK_IS_LABEL(contentWidget_) || (content_ && content_->measuresAsText());
        int w = std::max(minW, px.width);
        if (text) {
            // Text takes the width the layout pass measured it at, its share
            // rounded up: on whole pixels the share can come out a pixel
            // narrower, where the lines could break again and run past the
            // box (a pixel over the edge is only the line's end).
            w = std::max(w, textLayoutWidth(boxes.content.width));
        }
        // The width the layout pass measured text at (GTK keeps that measure).
        gtk_widget_measure(contentWidget_, GTK_ORIENTATION_VERTICAL, text && w > natW ? natW : w, &minH, nullptr,
                           nullptr, nullptr);
        GskTransform *t = translated(nullptr, GRAPHENE_POINT_INIT(float(px.x), float(px.y)));
        gtk_widget_allocate(contentWidget_, w, std::max(minH, px.height), -1, t);
    }
    if (childPtrs_.empty() || host_) {
        return;
    }
    Placement placement;
    if (customLayout_) {
        for (const Rect &r : customLayout_->place(boxes.content, childPtrs_, flex_.childNodes)) {
            placement.frames.push_back(ChildFrame{r, true});
        }
        placement.frames.resize(children_.size());
    } else {
        placement = flex_.placeSubviews(boxes.content, childPtrs_, cache_);
        LayoutStats &stats = layoutStats();
        stats.maxPerChildPerPass = std::max(stats.maxPerChildPerPass, placement.stats.maxPerChild);
    }
    const bool shared = share.width != width || share.height != height;
    for (size_t i = 0; i < children_.size(); ++i) {
        const ChildFrame &f = placement.frames[i];
        if (!f.placed) {
            children_[i]->placedSize_ = Size{-1, -1};
            placeChildAt(*children_[i], PixelRect{}, false);
            continue;
        }
        Rect frame = f.frame;
        if (shared) {
            frame.x += placedOffsetX_;
            frame.y += placedOffsetY_;
        }
        placeChild(*children_[i], frame);
    }
}

bool NodeView::contains(double x, double y) const
{
    const double width = gtk_widget_get_width(widget_), height = gtk_widget_get_height(widget_);
    if (!(x >= 0 && y >= 0 && x < width && y < height)) {
        return false;
    }
    // A node with a gesture is hit anywhere in its frame, transparent parts
    // included.
    if (ClickIds::of(*node_).any() || (content_ && content_->hitsWholeFrame())) {
        return true;
    }
    // Any other node only where it draws, so that what lies under its
    // transparent parts gets the pointer; its children and leaf widget are
    // picked on their own.
    const ResolvedStyle style = resolveStyle(node_->style, node_->props, node_->type, context_->scheme,
                                             Size{styleRect_.width, styleRect_.height});
    if (!(style.opacity > 0)) {
        return false;
    }
    const bool fills = style.background.alpha > 0 || style.hasGradient() || style.hasGlass();
    if (fills || style.hasBorder()) {
        const Rect box = sanitizeRect(styleRect_);
        const graphene_point_t p = GRAPHENE_POINT_INIT(float(x), float(y));
        const auto corner = [](double v) { return graphene_size_t{float(v), float(v)}; };
        const CornerRadii &c = style.radii;
        auto shape = [&](const Rect &r, double inset) {
            GskRoundedRect rr;
            const graphene_rect_t g = GRAPHENE_RECT_INIT(float(r.x + inset), float(r.y + inset),
                                                         float(std::max(0.0, r.width - 2 * inset)),
                                                         float(std::max(0.0, r.height - 2 * inset)));
            graphene_size_t tl = corner(std::max(0.0, c.topLeading - inset)),
                            tr = corner(std::max(0.0, c.topTrailing - inset)),
                            br = corner(std::max(0.0, c.bottomTrailing - inset)),
                            bl = corner(std::max(0.0, c.bottomLeading - inset));
            gsk_rounded_rect_init(&rr, &g, &tl, &tr, &br, &bl);
            return rr;
        };
        const GskRoundedRect outer = shape(box, 0);
        if (gsk_rounded_rect_contains_point(&outer, &p)) {
            if (fills) {
                return true;
            }
            // A border alone: only its stroke.
            const GskRoundedRect inner = shape(box, style.borderWidth);
            if (!gsk_rounded_rect_contains_point(&inner, &p)) {
                return true;
            }
        }
    }
    // Content that leaves the pointer to its node (a shape) says where it draws.
    if (contentWidget_ && content_ && !gtk_widget_get_can_target(contentWidget_)) {
        graphene_rect_t b;
        if (gtk_widget_compute_bounds(contentWidget_, widget_, &b)) {
            const double cx = x - b.origin.x, cy = y - b.origin.y;
            return content_->drawsAt(cx, cy, b.size.width, b.size.height);
        }
    }
    return false;
}

void NodeView::placeChild(NodeView &child, const Rect &frame)
{
    const PixelRect px = pixelRect(frame);
    child.placedSize_ = frame.size();
    // Within a pixel, or none (a frame far out, saturated to the pixel range).
    const auto offset = [](double at, int pixel) { return std::abs(at - pixel) <= 1 ? at - pixel : 0.0; };
    child.placedOffsetX_ = offset(frame.x, px.x);
    child.placedOffsetY_ = offset(frame.y, px.y);
    placeChildAt(child, px, true);
}

void NodeView::placeChildAt(NodeView &child, const PixelRect &px, bool placed)
{
    gtk_widget_set_child_visible(child.widget_, placed);
    gtk_widget_measure(child.widget_, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, nullptr, nullptr, nullptr);
    // The last slot is the outermost modifier: its transform is composed
    // first, so it moves what the inner ones made (press feedback moves
    // the rotated node, it is not rotated itself).
    GskTransform *t = translated(nullptr, GRAPHENE_POINT_INIT(float(px.x), float(px.y)));
    const auto &slots = nodeModifiers();
    for (auto hooks = slots.rbegin(); hooks != slots.rend(); ++hooks) {
        if (hooks->transform) {
            t = hooks->transform(child, t, px.width, px.height);
        }
    }
    gtk_widget_allocate(child.widget_, px.width, px.height, -1, t);
    // GTK skips a child whose size did not change; after a change of the
    // screen's values its own children still need placing.
    if (child.allocatedGeneration_ != context_->generation) {
        child.allocate(px.width, px.height);
    }
}

namespace {

// Draws through the snapshot hooks of slots 'slot' and below (the highest
// outermost), then 'innermost'.
struct DrawStep {
    NodeView *view;
    int slot;
    bool content;
    const NodeModifierHooks::DrawInner *innermost;
};

void drawThroughHooks(const DrawStep &step, GtkSnapshot *snapshot)
{
    for (int i = step.slot; i >= 0; --i) {
        const NodeModifierHooks &hooks = nodeModifiers()[std::size_t(i)];
        const auto &hook = step.content ? hooks.snapshotContent : hooks.snapshot;
        if (hook) {
            const DrawStep next{step.view, i - 1, step.content, step.innermost};
            hook(*step.view, snapshot, [&next](GtkSnapshot *s) { drawThroughHooks(next, s); });
            return;
        }
    }
    (*step.innermost)(snapshot);
}

} // namespace

void NodeView::snapshot(GtkSnapshot *snapshot)
{
    if (!(frame_.opacity > 0)) {
        return;
    }
    const NodeModifierHooks::DrawInner styled = [this](GtkSnapshot *s) { snapshotStyled(s); };
    drawThroughHooks(DrawStep{this, int(kModifierSlots) - 1, false, &styled}, snapshot);
}

void NodeView::snapshotStyled(GtkSnapshot *snapshot)
{
    const double opacity = frame_.opacity;
    const ResolvedStyle style = resolveStyle(node_->style, node_->props, node_->type, context_->scheme,
                                             Size{styleRect_.width, styleRect_.height});
    if (!(style.opacity > 0)) {
        return;
    }
    const bool fade = opacity < 1;
    if (fade) {
        gtk_snapshot_push_opacity(snapshot, opacity);
    }
    {
        StylePainter painter(snapshot, style, styleRect_);
        painter.begin();
        const NodeModifierHooks::DrawInner content = [this](GtkSnapshot *s) {
            for (GtkWidget *c = gtk_widget_get_first_child(widget_); c; c = gtk_widget_get_next_sibling(c)) {
                gtk_widget_snapshot_child(widget_, c, s);
            }
        };
        drawThroughHooks(DrawStep{this, int(kModifierSlots) - 1, true, &content}, snapshot);
        painter.end();
    }
    if (fade) {
        gtk_snapshot_pop(snapshot);
    }
}

} // namespace ferro
