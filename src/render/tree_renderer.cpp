/*
 * Keeps one screen's element tree mounted in a GTK box. render compares the new root with the
 * mounted one by type and id; a match is updated in place, anything else is unmounted and built
 * anew by a registered root renderer or as a NodeView. show then places the root widget, or what
 * the root wrapper returns for it, in the host box. Theme and inset changes raise the generation
 * in the shared context and queue a resize, while a scheme change queues redraws.
 */
#include "tree_renderer.h"

#include <map>
#include <string>
#include <vector>

#include "click_handlers.h"
#include "keyboard_dismissal.h"
#include "content_transition.h"
#include "node_animation.h"
#include "press_feedback.h"
#include "scaled_font.h"

namespace ferro {

namespace {
constexpr const char *kRendererKey = "ferro-tree-renderer";

FerroTreeRenderer::RootWrapper &rootWrapper()
{
    // Created on first use and not freed, so it does not depend on the order in which static
    // objects are built or destroyed.
    static auto *wrapper = new FerroTreeRenderer::RootWrapper;
    return *wrapper;
}
} // namespace

void FerroTreeRenderer::setRootWrapper(RootWrapper wrapper) { rootWrapper() = std::move(wrapper); }

namespace {
// std::less<> lets rootRendererFor search with a string_view without building a string.
std::map<std::string, RootRendererRoutine, std::less<>> &rootRenderers()
{
    static auto *routines = new std::map<std::string, RootRendererRoutine, std::less<>>;
    return *routines;
}
} // namespace

void registerRootRenderer(std::string_view type, RootRendererRoutine routine)
{
    rootRenderers().insert_or_assign(std::string(type), std::move(routine));
}

// The pointer leads into the map, whose entries stay in place when others are added. Null means
// the type is drawn as an ordinary node view.
const RootRendererRoutine *rootRendererFor(std::string_view type)
{
    auto it = rootRenderers().find(type);
    return it == rootRenderers().end() ? nullptr : &it->second;
}

void FerroTreeRenderer::show(const NodePtr &root)
{
    GtkWidget *outer = rootWidget_;
    // Asked on each show, in-place updates included, so that the wrapper learns of the new root
    // node.
    if (rootWidget_ && rootWrapper()) {
        outer = rootWrapper()(root, rootWidget_);
    }
    // The box already holds this widget; taking it out and adding it again would be needless work.
    if (outer == shown_) {
        return;
    }
    if (shown_) {
        gtk_box_remove(GTK_BOX(host_), shown_);
    }
    shown_ = outer;
    if (shown_) {
        gtk_widget_set_hexpand(shown_, TRUE);
        gtk_widget_set_vexpand(shown_, TRUE);
        gtk_box_append(GTK_BOX(host_), shown_);
    }
}

FerroTreeRenderer::FerroTreeRenderer() : context_(std::make_shared<RenderContext>())
{
    context_->tracksRootSize = true;
    // A theme from PHP or the desktop's text size (a rebuild request of the
    // same tokens) changes what text measures.
    auto changed = [this](const FerroUITokens &, const Animation &) { themeChanged(); };
    lightToken_ = FerroUITheme::shared().light.observe(changed);
    darkToken_ = FerroUITheme::shared().dark.observe(changed);
}

FerroTreeRenderer::~FerroTreeRenderer()
{
    rootRenderer_.reset();
    // The observers capture this renderer and the shared theme outlives it, so both must be taken
    // back or a later theme would call into a deleted object.
    FerroUITheme::shared().light.unobserve(lightToken_);
    FerroUITheme::shared().dark.unobserve(darkToken_);
}

void FerroTreeRenderer::themeChanged()
{
    ++context_->generation;
    if (rootWidget_) {
        gtk_widget_queue_resize(rootWidget_);
    }
}

FerroTreeRenderer *FerroTreeRenderer::create()
{
    installNodeModifiers();
    auto *renderer = new FerroTreeRenderer;
    renderer->host_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(renderer->host_, "tree-renderer");
    gtk_widget_set_hexpand(renderer->host_, TRUE);
    gtk_widget_set_vexpand(renderer->host_, TRUE);
    dismissesKeyboardOnTap(renderer->host_);
    // Hands the renderer to its widget: GObject runs the deleter when the host goes, so no one
    // else may delete it. The same key lets of() find the renderer again.
    g_object_set_data_full(G_OBJECT(renderer->host_), kRendererKey, renderer,
                           [](gpointer data) { delete static_cast<FerroTreeRenderer *>(data); });
    return renderer;
}

FerroTreeRenderer *FerroTreeRenderer::of(GtkWidget *widget)
{
    return static_cast<FerroTreeRenderer *>(g_object_get_data(G_OBJECT(widget), kRendererKey));
}

void FerroTreeRenderer::unmount()
{
    if (shown_) {
        gtk_box_remove(GTK_BOX(host_), shown_);
        shown_ = nullptr;
    }
    rootWidget_ = nullptr;
    rootNode_ = nullptr;
    // After its widget left the screen: the shell lets its widget go itself.
    rootRenderer_.reset();
}

MountStats FerroTreeRenderer::render(const FerroUITree &tree)
{
    MountStats stats;
    const NodePtr &next = tree.root;
    // rootNode_ may be read here because it is set whenever rootWidget_ is; unmount clears both.
    if (rootWidget_ && next && rootNode_->type == next->type && rootNode_->id == next->id) {
        if (rootRenderer_) {
            // The same node object means an unchanged tree, so the shell is left alone.
            if (next != rootNode_) {
                ++stats.updated;
                rootRenderer_->update(next);
            }
        } else {
            root()->update(next, stats);
        }
        rootNode_ = next;
        show(next);
        return stats;
    }
    if (rootWidget_) {
        // A replaced root counts as both removed and recreated, a root that gives way to an empty
        // tree as removed only.
        ++stats.removed;
        if (next) {
            ++stats.recreated;
        }
    }
    unmount();
    if (!next) {
        return stats;
    }
    // The mount count and its log flags start afresh for a newly built tree, not for an update in
    // place.
    context_->mountedNodes = 0;
    context_->depthLogged = context_->countLogged = false;
    rootNode_ = next;
    if (const RootRendererRoutine *routine = rootRendererFor(next->type)) {
        ++stats.created;
        rootRenderer_ = (*routine)(next, context_);
        // If the routine returns none, rootWidget_ stays null and the next render tries to build
        // the root again.
        rootWidget_ = rootRenderer_ ? rootRenderer_->widget() : nullptr;
    } else {
        rootWidget_ = NodeView::create(next, context_, stats);
    }
    if (rootWidget_) {
        gtk_widget_set_hexpand(rootWidget_, TRUE);
        gtk_widget_set_vexpand(rootWidget_, TRUE);
    }
    show(next);
    return stats;
}

void FerroTreeRenderer::setSafeAreaInsets(double top, double bottom)
{
    context_->env.safeAreaTop = top;
    context_->env.safeAreaBottom = bottom;
    // Insets reach nodes through the context, so sizes worked out with the old ones must not be
    // reused.
    ++context_->generation;
    if (rootWidget_) {
        gtk_widget_queue_resize(rootWidget_);
    }
}

void FerroTreeRenderer::setColorScheme(ColorScheme scheme)
{
    if (context_->scheme == scheme) {
        return;
    }
    context_->scheme = scheme;
    if (rootRenderer_) {
        rootRenderer_->colorSchemeChanged(scheme);
    }
    // Styles resolve at drawing time, and GTK keeps each widget's last
    // drawing: every node view draws again.
    std::vector<NodeView *> pending;
    if (NodeView *r = root()) {
        pending.push_back(r);
    }
    // The list grows while it is walked; an index stays valid when the vector reallocates, an
    // iterator would not.
    for (size_t i = 0; i < pending.size(); ++i) {
        gtk_widget_queue_draw(nodeViewWidget(*pending[i]));
        pending[i]->colorSchemeChanged();
        pending.insert(pending.end(), pending[i]->children().begin(), pending[i]->children().end());
    }
}

NodeView *FerroTreeRenderer::root() const { return rootWidget_ ? nodeViewOf(rootWidget_) : nullptr; }

NodeView *FerroTreeRenderer::find(uint32_t id) const
{
    std::vector<NodeView *> pending;
    if (NodeView *r = root()) {
        pending.push_back(r);
    }
    // Breadth first, without recursion: trees may be deep.
    for (size_t i = 0; i < pending.size(); ++i) {
        NodeView *v = pending[i];
        if (v->id() == id) {
            return v;
        }
        pending.insert(pending.end(), v->children().begin(), v->children().end());
    }
    // Node views that content mounts itself (a scroll view's children near
    // its visible part, a virtual list's rows) are found in the widgets.
    std::vector<GtkWidget *> widgets;
    // With a root renderer there is no root view, so the pass above had nothing to search and this
    // one covers the whole shell.
    if (rootWidget_) {
        widgets.push_back(rootWidget_);
    }
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (NodeView *v = nodeViewOf(widgets[i]); v && v->id() == id) {
            return v;
        }
        for (GtkWidget *c = gtk_widget_get_first_child(widgets[i]); c; c = gtk_widget_get_next_sibling(c)) {
            widgets.push_back(c);
        }
    }
    return nullptr;
}

} // namespace ferro
