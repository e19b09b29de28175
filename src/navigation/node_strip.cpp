/*
 * Lays out a list of node views in one line, outside a node tree. setNodes reconciles the widgets
 * with the new list and queues a resize; GTK then calls measure and allocate on the host, which
 * both ask the views for their sizes. The views share one render context owned by the strip, which
 * carries the strip's size and colour scheme. Impl is reached by the closures and by NodeStrip
 * alike, and both objects are freed with the host's data.
 */
#include "node_strip.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "child_host.h"
#include "node_widget.h"

namespace ferro {

// The widgets in 'children' are held by the host as their parent; the vector only borrows them and
// must match the host's children after each setNodes.
struct NodeStrip::Impl {
    GtkWidget *host = nullptr;
    GtkOrientation orientation;
    double spacing;
    GtkAlign align = GTK_ALIGN_FILL;
    std::shared_ptr<RenderContext> context = std::make_shared<RenderContext>();
    std::vector<GtkWidget *> children; // node widgets, in order

    NodeView *viewAt(std::size_t i) const { return nodeViewOf(children[i]); }

    Size ideal(std::size_t i, std::optional<double> width)
    {
        return viewAt(i)->sizeThatFits(Proposal{width, std::nullopt});
    }

    // The generation moves only when the size differs, so allocating again at the same size leaves
    // it alone.
    void setAvailable(double w, double h)
    {
        if (context->env.availableWidth != w || context->env.availableHeight != h) {
            context->env.availableWidth = w;
            context->env.availableHeight = h;
            ++context->generation;
        }
    }

    void measure(GtkOrientation o, int forSize, int *minimum, int *natural)
    {
        double total = 0, most = 0;
        const bool column = orientation == GTK_ORIENTATION_VERTICAL;
        std::optional<double> width;
        // A START column never proposes a width, so its nodes answer with their ideal size here
        // just as they do in allocate. The two must agree, or the measured height would not fit
        // the placed nodes.
        if (column && o == GTK_ORIENTATION_VERTICAL && forSize >= 0 && align != GTK_ALIGN_START) {
            width = forSize;
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            const Size s = ideal(i, width);
            const double along = o == GTK_ORIENTATION_HORIZONTAL ? s.width : s.height;
            total += along + (i ? spacing : 0);
            most = std::max(most, along);
        }
        // Along the strip's own direction the sizes add up; across it the largest counts. A column
        // of heights 20 and 30 with spacing 8 is 58 high, and as wide as its widest node. An empty
        // strip measures 0.
        const bool sums = (o == GTK_ORIENTATION_VERTICAL) == column;
        const int v = static_cast<int>(std::ceil(sums ? total : most));
        *minimum = column && o == GTK_ORIENTATION_HORIZONTAL ? 0 : v;
        *natural = v;
    }

    void allocate(int width, int height)
    {
        // Comes before the nodes are asked for sizes, so that they answer against the new space.
        setAvailable(width, height);
        const bool column = orientation == GTK_ORIENTATION_VERTICAL;
        std::vector<Size> sizes;
        double total = 0;
        const bool fill = align == GTK_ALIGN_FILL;
        const bool proposesWidth = align != GTK_ALIGN_START;
        // A first pass collects the sizes, because a row needs the total before it can place its
        // first node.
        for (std::size_t i = 0; i < children.size(); ++i) {
            sizes.push_back(ideal(i, column && proposesWidth ? std::optional<double>(width) : std::nullopt));
            total += (column ? sizes.back().height : sizes.back().width) + (i ? spacing : 0);
        }
        // A row sits centred; a column starts at the top.
        double at = column ? 0 : std::max(0.0, (width - total) / 2);
        for (std::size_t i = 0; i < children.size(); ++i) {
            // In a column that does not fill, a node is never wider than the strip. At width 300 a
            // node of 99.2 takes 100, and CENTER puts it at x 100; a node of 400 is held to 300 at
            // x 0.
            const int ideal = std::min(width, static_cast<int>(std::ceil(sizes[i].width)));
            const int w = column ? (fill ? width : ideal) : static_cast<int>(std::ceil(sizes[i].width));
            const int h = column ? static_cast<int>(std::ceil(sizes[i].height)) : height;
            const double across = column && align == GTK_ALIGN_CENTER ? std::round((width - w) / 2.0) : 0;
            graphene_point_t p = column ? GRAPHENE_POINT_INIT(float(across), float(std::round(at)))
                                        : GRAPHENE_POINT_INIT(float(std::round(at)), 0.f);
            gtk_widget_allocate(children[i], w, h, -1, gsk_transform_translate(nullptr, &p));
            // Advances by the rounded-up size actually allocated, so neighbours cannot overlap
            // through lost fractions.
            at += (column ? h : w) + spacing;
        }
    }
};

GtkWidget *NodeStrip::create(GtkOrientation orientation, double spacing, GtkAlign align, bool passesEmptyArea)
{
    auto *impl = new Impl;
    impl->orientation = orientation;
    impl->spacing = spacing;
    impl->align = align;
    impl->host = childHostNew("ferro-node-strip");
    auto *strip = new NodeStrip(impl);
    childHostSetFunctions(impl->host,
                          ChildHostFunctions{[impl](GtkOrientation o, int forSize, int *minimum, int *natural) {
                                                 impl->measure(o, forSize, minimum, natural);
                                             },
                                             [impl](int w, int h) { impl->allocate(w, h); }, nullptr,
                                             passesEmptyArea ? [](double, double) { return false; }
                                                             : std::function<bool(double, double)>()});
    // Ties both objects to the widget: destroying the host's data deletes Impl and then the strip,
    // so a pointer from of() must not outlive the widget.
    g_object_set_data_full(G_OBJECT(impl->host), "ferro-node-strip", strip, [](gpointer data) {
        auto *s = static_cast<NodeStrip *>(data);
        delete s->impl_;
        delete s;
    });
    return impl->host;
}

NodeStrip *NodeStrip::of(GtkWidget *widget)
{
    return static_cast<NodeStrip *>(g_object_get_data(G_OBJECT(widget), "ferro-node-strip"));
}

// Null nodes are skipped, so indexes in view() count the shown nodes and not the entries of the
// list.
void NodeStrip::setNodes(const NodeList &nodes)
{
    Impl &m = *impl_;
    MountStats stats;
    std::vector<GtkWidget *> next;
    std::vector<GtkWidget *> old = m.children;
    for (const NodePtr &node : nodes) {
        if (!node) {
            continue;
        }
        GtkWidget *kept = nullptr;
        for (GtkWidget *&w : old) {
            if (w && nodeViewOf(w)->id() == node->id && nodeViewOf(w)->node()->type == node->type) {
                kept = w;
                // Emptying the slot marks the widget as taken. A second node with the same id and
                // type therefore gets another old widget or a new one, never the same one twice.
                w = nullptr;
                break;
            }
        }
        if (kept) {
            nodeViewOf(kept)->update(node, stats);
        } else {
            kept = NodeView::create(node, m.context, stats);
            gtk_widget_set_parent(kept, m.host);
        }
        next.push_back(kept);
    }
    // What is still in 'old' matched no node. It goes before the reordering, so the sibling checks
    // below see only widgets that stay.
    for (GtkWidget *w : old) {
        if (w) {
            gtk_widget_unparent(w);
        }
    }
    GtkWidget *previous = nullptr;
    for (GtkWidget *w : next) {
        // Moves a widget only when it is out of place. From A, B, C to C, A, B just C moves: once
        // it is first, A and B already follow their right siblings.
        if (gtk_widget_get_prev_sibling(w) != previous) {
            gtk_widget_insert_after(w, m.host, previous);
        }
        previous = w;
    }
    m.children = std::move(next);
    gtk_widget_queue_resize(m.host);
}

void NodeStrip::setColorScheme(ColorScheme scheme)
{
    if (impl_->context->scheme == scheme) {
        return;
    }
    // The shared context changes first, so the views already see the new scheme when they are
    // told.
    impl_->context->scheme = scheme;
    for (GtkWidget *w : impl_->children) {
        nodeViewOf(w)->colorSchemeChanged();
        gtk_widget_queue_draw(w);
    }
}

NodeView *NodeStrip::view(std::size_t index) const
{
    return index < impl_->children.size() ? impl_->viewAt(index) : nullptr;
}
std::size_t NodeStrip::size() const { return impl_->children.size(); }

} // namespace ferro
