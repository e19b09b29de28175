/*
 * Lets GTK size and place a single NodeView. A state record attached to the host widget holds the
 * current child, the render context and the depth, and the measure and allocate closures read the
 * child from it on each call, so changing the child needs no new closures. A new host gets its
 * first node through nodeHostShow, the same path later updates take: update in place, or unparent
 * and create.
 */
#include "node_host.h"

#include <cmath>

#include "child_host.h"

namespace ferro {

namespace {

constexpr const char *kHostKey = "ferro-node-host";

struct HostState {
    GtkWidget *host = nullptr;
    GtkWidget *child = nullptr;
    std::shared_ptr<RenderContext> context;
    uint32_t depth = 2;
};

HostState *stateOf(GtkWidget *host) { return static_cast<HostState *>(g_object_get_data(G_OBJECT(host), kHostKey)); }

} // namespace

GtkWidget *nodeHostNew(const NodePtr &node, std::shared_ptr<RenderContext> context, uint32_t depth)
{
    GtkWidget *host = childHostNew("ferro-node-host");
    auto *state = new HostState{host, nullptr, std::move(context), depth};
    // Freed when the host is finalized: its dispose has unparented the
    // view and its functions are gone by then.
    g_object_set_data_full(G_OBJECT(host), kHostKey, state,
                           [](gpointer data) { delete static_cast<HostState *>(data); });
    ChildHostFunctions functions;
    functions.measure = [state](GtkOrientation orientation, int forSize, int *minimum, int *natural) {
        *minimum = *natural = 0;
        NodeView *view = state->child ? nodeViewOf(state->child) : nullptr;
        if (!view) {
            return;
        }
        Proposal proposal;
        // Only a height request at a known width carries a proposal. A width request, or a forSize
        // of -1, leaves both dimensions open.
        if (orientation == GTK_ORIENTATION_VERTICAL && forSize >= 0) {
            proposal.width = forSize;
        }
        const Size s = view->sizeThatFits(proposal);
        // Sizes round up so nothing is cut off: 20.2 becomes 21. An infinite or NaN answer counts
        // as 0, since it has no int value. The minimum width stays 0, so a parent may squeeze the
        // host; the minimum height is the natural one.
        const double v = orientation == GTK_ORIENTATION_HORIZONTAL ? s.width : s.height;
        *natural = std::isfinite(v) ? static_cast<int>(std::ceil(v)) : 0;
        *minimum = orientation == GTK_ORIENTATION_VERTICAL ? *natural : 0;
    };
    functions.allocate = [state](int width, int height) {
        if (state->child) {
            gtk_widget_allocate(state->child, width, height, -1, nullptr);
        }
    };
    childHostSetFunctions(host, std::move(functions));
    // Must follow the attaching of the state, because nodeHostShow finds it through the widget.
    nodeHostShow(host, node);
    return host;
}

void nodeHostShow(GtkWidget *host, const NodePtr &node, MountStats *stats)
{
    HostState *state = stateOf(host);
    if (!state) {
        return;
    }
    MountStats local;
    MountStats &s = stats ? *stats : local;
    NodeView *view = state->child ? nodeViewOf(state->child) : nullptr;
    if (view && node && view->node()->id == node->id && view->node()->type == node->type) {
        view->update(node, s);
        gtk_widget_queue_resize(host);
        return;
    }
    // Unparenting drops the host's hold on the old view, so the pointer is cleared at once. With a
    // null node it stays null and the host measures 0 by 0.
    if (state->child) {
        gtk_widget_unparent(state->child);
        state->child = nullptr;
        ++s.removed;
    }
    if (node) {
        state->child = NodeView::create(node, state->context, s, state->depth);
        gtk_widget_set_parent(state->child, host);
    }
    gtk_widget_queue_resize(host);
}

NodeView *nodeHostView(GtkWidget *host)
{
    HostState *state = stateOf(host);
    return state && state->child ? nodeViewOf(state->child) : nullptr;
}

} // namespace ferro
