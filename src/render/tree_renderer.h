// FerroTreeRenderer: draws one screen's element tree. Its widget gives the
// root node widget the whole screen; the screen's size is the available
// width and height of every node below (390x844 until the first
// allocation), the safe-area insets are 0 on the desktop unless set. A new
// tree is mounted by node identity: unchanged node objects are skipped,
// the same id and type is updated in place, a type change recreates.
// A navigation root (a type with a root renderer) is drawn by its root
// renderer directly, with no node view around it: the root node's layout,
// style and gestures do not apply around the navigation shell.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string_view>

#include "node_model.h"
#include "node_widget.h"

namespace ferro {

// What draws a navigation root ("ferro_root_stack", "ferro_root_tabs" at the
// top of a tree). Deeper in a tree the same types go through the renderer
// registry like any other.
class RootRenderer {
public:
    virtual ~RootRenderer() = default;
    // The shell's widget, which the root renderer keeps alive while it lives.
    virtual GtkWidget *widget() = 0;
    // A new tree whose root has the same type and id.
    virtual void update(const NodePtr &root) = 0;
    // The scheme the screen draws in changed.
    virtual void colorSchemeChanged(ColorScheme) {}
};
// 'screen' is the tree renderer's context: its safe-area insets, scheme and
// bounds; the shell lays out what it shows at its own size (the screen's).
using RootRendererRoutine =
    std::function<std::unique_ptr<RootRenderer>(const NodePtr &root, const std::shared_ptr<RenderContext> &screen)>;
// Main thread, at start-up; a type already present gets the new routine.
void registerRootRenderer(std::string_view type, RootRendererRoutine routine);
const RootRendererRoutine *rootRendererFor(std::string_view type);

class FerroTreeRenderer {
public:
    // The renderer lives as long as its widget (a new floating reference).
    static FerroTreeRenderer *create();
    static FerroTreeRenderer *of(GtkWidget *widget);

    GtkWidget *widget() const { return host_; }

    // Mounts the tree's root, or updates what is mounted.
    MountStats render(const FerroUITree &tree);

    // What encloses every mounted root (the root hosts: drawer, floating
    // overlay), set once at start-up by the navigation layer: given the
    // root node and its widget, the widget to show. A wrapper may return
    // the widget it returned before, updated for the new root. Unset: the
    // root's widget itself.
    using RootWrapper = std::function<GtkWidget *(const NodePtr &root, GtkWidget *rootWidget)>;
    static void setRootWrapper(RootWrapper wrapper);

    void setSafeAreaInsets(double top, double bottom);
    // Picks the style's light or dark variants; a change redraws every
    // mounted node.
    void setColorScheme(ColorScheme scheme);
    const RenderContext &context() const { return *context_; }

    // The root's node view; null while a root renderer draws the root.
    NodeView *root() const;
    // The root node shown, and its own widget (the node widget or the
    // navigation shell), before any root host wraps it.
    const NodePtr &rootNode() const { return rootNode_; }
    GtkWidget *rootWidget() const { return rootWidget_; }
    // The mounted view of a node id (the shallowest first), or null; one
    // that content mounted itself is looked for in the widget tree.
    NodeView *find(uint32_t id) const;

    ~FerroTreeRenderer();
    FerroTreeRenderer(const FerroTreeRenderer &) = delete;
    FerroTreeRenderer &operator=(const FerroTreeRenderer &) = delete;

private:
    FerroTreeRenderer();
    // Sizes cached under the old theme (or text size) are stale.
    void themeChanged();
    GtkWidget *host_ = nullptr;
    GtkWidget *rootWidget_ = nullptr;
    GtkWidget *shown_ = nullptr; // the host box's child: the root or what wraps it
    NodePtr rootNode_;
    std::unique_ptr<RootRenderer> rootRenderer_;
    void show(const NodePtr &root);
    void unmount();
    std::shared_ptr<RenderContext> context_;
    Observable<FerroUITokens>::Token lightToken_ = 0, darkToken_ = 0;
};

} // namespace ferro
