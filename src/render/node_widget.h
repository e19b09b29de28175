// The node widget: one GtkWidget per element node, with a plain C++ object
// (NodeView) behind it that holds the node, its resolved frame, the flex
// layout of its children and their size caches. Sizing is proposal based:
// a parent node view asks its children for sizes itself; GTK measures only
// the leaf widgets renderers hand over. The modifier chain: layout and
// style here, the later modifiers through the slots of node_modifiers.h.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "flex_container.h"
#include "node_frame.h"
#include "node_model.h"
#include "node_renderer.h"
#include "proposal_key.h"
#include "theme_tokens.h"
#include "toolkit_boundary.h"

namespace ferro {

// The values a whole screen is laid out against, read at measure time: a
// change bumps the generation and queues one resize at the root.
struct RenderContext {
    LayoutEnvironment env;
    uint64_t generation = 1;
    // The root's allocation is the available size (a tree renderer's
    // screen); off, the env's size stays as set.
    bool tracksRootSize = false;
    // Picks the style's dark variants.
    ColorScheme scheme = ColorScheme::light;
    // Bounds a hostile tree: deeper nodes and nodes past the count are not
    // drawn (logged once per screen).
    uint32_t maxDepth = 256;
    uint32_t maxNodes = 20000;
    uint32_t mountedNodes = 0;
    bool depthLogged = false;
    bool countLogged = false;
};

// What one mount or update did, for tests and benchmarks.
struct MountStats {
    uint32_t created = 0;   // node widgets made
    uint32_t updated = 0;   // node widgets given a new node object (in place)
    uint32_t recreated = 0; // replaced for a type change
    uint32_t removed = 0;
};

// Counts of the layout, for benchmarks: sizes asked of node views, and the
// most any flow child was asked in one flex pass.
struct LayoutStats {
    uint64_t measurements = 0;
    uint32_t maxPerChildPerPass = 0;
    uint64_t leafMeasures = 0;
};
LayoutStats &layoutStats();

class NodeView;

// The widget of a node view (a FerroNodeWidget); the view lives as long as
// the widget.
GtkWidget *nodeViewWidget(const NodeView &view);
// The node view of a widget, or null when it is no node widget.
NodeView *nodeViewOf(GtkWidget *widget);

class NodeView final : public FlexChild {
public:
    // A new widget (floating reference) for the node and its subtree.
    static GtkWidget *create(NodePtr node, std::shared_ptr<RenderContext> context, MountStats &stats,
                             uint32_t depth = 1);

    ~NodeView() override;

    // A new node for the same id and type: nothing when it is the very
    // same object; else fields in place and children matched by id.
    void update(NodePtr node, MountStats &stats);

    const NodePtr &node() const { return node_; }
    // The screen's context, for content that mounts node views of its own
    // (a virtual list's rows).
    const std::shared_ptr<RenderContext> &renderContext() const { return context_; }
    uint32_t id() const { return node_->id; }
    const std::vector<NodeView *> &children() const { return children_; }
    GtkWidget *contentWidget() const { return contentWidget_; }
    // For content shown by one widget or another (a text while selectable):
    // 'next' takes the place of the content widget, which leaves the node.
    void swapContentWidget(GtkWidget *next);
    // The scheme the screen draws in (renderers resolve their colours with it).
    ColorScheme colorScheme() const { return context_->scheme; }
    // Tells the renderer's content that the screen's scheme changed.
    void colorSchemeChanged();
    // The sized frame, inside the padding, in the widget's coordinates.
    const Rect &frameRect() const { return frameRect_; }
    // Where the style draws: the frame with its padding.
    const Rect &styleRect() const { return styleRect_; }

    // For content that places the node's children itself (a scroll view's
    // scrolled box): the children's node widgets go into 'host', a widget
    // inside the content, mounted and matched by id as a container's are;
    // the host sizes them with sizeThatFits and places them with placeChild.
    // Call from NodeContent::attached.
    void hostChildren(GtkWidget *host) { host_ = host; }
    // Allocates a hosted child at 'frame' (the host's coordinates).
    void placeChild(NodeView &child, const Rect &frame);
    // For content that mounts the node's children itself, each when it is
    // needed (a scroll view's near the visible area): a new widget
    // (floating) for a child, within the screen's depth and count bounds;
    // null past them. The content parents, places and releases it.
    GtkWidget *mountChild(const NodePtr &child, MountStats &stats) { return makeChild(child, stats); }

    // FlexChild: the node's outer size for a proposal (cached per proposal).
    Size sizeThatFits(const Proposal &proposal) override;

    // Whether the node takes the pointer at (x, y), its widget's
    // coordinates: anywhere in its frame with a gesture, else only where it
    // draws its background, border or content.
    bool contains(double x, double y) const;

    // Size vfuncs of the widget.
    void allocate(int width, int height);
    void snapshot(GtkSnapshot *snapshot);

private:
    // The node with its style, inside the snapshot hooks.
    void snapshotStyled(GtkSnapshot *snapshot);
    friend struct NodeViewAccess;
    NodeView(GtkWidget *widget, NodePtr node, std::shared_ptr<RenderContext> context, uint32_t depth);

    // The content's own size: the renderer's leaf widget through GTK, the
    // flex container of the children, or the proposal for a childless node.
    class Content final : public FlexChild {
    public:
        explicit Content(NodeView &owner) : owner_(owner) {}
        Size sizeThatFits(const Proposal &proposal) override;

    private:
        NodeView &owner_;
    };

    void placeChildAt(NodeView &child, const PixelRect &px, bool placed);
    // The leaf's natural height at this width, measured once per width.
    int leafHeightFor(int width);
    void mountContent(MountStats &stats);
    void mountChildren(MountStats &stats);
    void reconcileChildren(MountStats &stats);
    void refreshRules();
    void ensureCurrent();
    void invalidate();
    GtkWidget *makeChild(const NodePtr &node, MountStats &stats);

    GtkWidget *widget_;
    NodePtr node_;
    std::shared_ptr<RenderContext> context_;
    uint32_t depth_;
    std::unique_ptr<NodeContent> content_;
    GtkWidget *contentWidget_ = nullptr;
    bool hasRenderer_ = false;
    GtkWidget *host_ = nullptr;                     // where the children go, when not widget_
    const ContainerLayout *customLayout_ = nullptr; // else the flex container
    std::vector<NodeView *> children_;
    std::vector<FlexChild *> childPtrs_;
    FlexContainer flex_;
    CacheData cache_;
    NodeFrame frame_;
    Content contentChild_{*this};
    ProposalMap<Size> sizes_;
    // A leaf's own GTK measures, kept and dropped with sizes_: its widths
    // (the same for every proposal) and its heights by width, so that each
    // proposal lays its text out at most once.
    struct LeafMeasures {
        bool widthsKnown = false;
        int minWidth = 0, naturalWidth = 0;
        std::vector<std::pair<int, int>> heights; // width -> natural height
    };
    LeafMeasures leaf_;
    uint64_t generation_ = 0;
    uint64_t allocatedGeneration_ = 0;
    Rect frameRect_;
    Rect styleRect_;
    // The size its parent placed it at before rounding to pixels (-1 when
    // placed by GTK), and how far the rounding moved its origin: its
    // children round their edges where the parent's layout put them, so
    // that they end where it ends.
    Size placedSize_{-1, -1};
    double placedOffsetX_ = 0, placedOffsetY_ = 0;
};

} // namespace ferro
