/*
 * Keeps a stack view in step with the shared navigation coordinator. A published node is cached
 * under its URI at once and received by the coordinator in a later main-loop task; a path change
 * then schedules a rebuild, which matches the levels to the root plus the path and hands their
 * widgets to the view. A user's back runs the other way: it shortens the path, and the same
 * observer reports the change and schedules the rebuild.
 */
#include "root_stack_renderer.h"

#include <vector>

#include "console_log.h"
#include "main_queue.h"
#include "navigation_coordinator.h"
#include "node_widget.h"
#include "stack_level.h"
#include "stack_view.h"
#include "tree_renderer.h"

namespace ferro {

namespace {

constexpr const char *kProbeKey = "ferro-root-stack";

// Drawn inside a node view where it lies deeper in a tree (a NodeContent);
// at the top of a tree, the tree renderer draws it directly (a
// RootRenderer).
class RootStackContent final : public NodeContent, public RootRenderer {
public:
    // The coordinator is shared and outlives this object, so the path observer registered here has
    // to be removed in the destructor.
    RootStackContent() : coordinator_(NavigationCoordinator::shared())
    {
        StackView::Hooks hooks;
        hooks.userBack = [this](std::size_t kept) { userWentBack(kept); };
        view_ = StackView::create(std::move(hooks));
        // Stored as a RootStackContent pointer, the exact type rootStackProbe casts back to; with
        // two base classes, a base pointer could hold a different address.
        g_object_set_data(G_OBJECT(view_->widget()), kProbeKey, this);
        pathToken_ = coordinator_.path.observe([this](const NavigationPath &p, const Animation &) {
            coordinator_.onPathChange(p);
            scheduleRebuild();
        });
    }

    // Queued rebuilds hold their own copy of the flag and do nothing once it is false. The levels
    // go before the view because they were built with a reference to it.
    ~RootStackContent() override
    {
        *alive_ = false;
        coordinator_.path.unobserve(pathToken_);
        g_object_set_data(G_OBJECT(view_->widget()), kProbeKey, nullptr);
        levels_.clear();
        view_.reset();
    }

    GtkWidget *widget() override { return view_->widget(); }
    bool fillsProposedWidth() const override { return true; }
    // Takes whatever is proposed; a dimension left open counts as 0, so the stack asks for no size
    // of its own.
    std::optional<Size> sizeThatFits(const Proposal &p) const override
    {
        return Size{p.width.value_or(0), p.height.value_or(0)};
    }

    void attached(NodeView &owner) override
    {
        owner_ = &owner;
        show(owner.node());
    }

    // The argument is ignored because the cache needs a shared pointer, which the owner's node
    // provides. Without an owner this does nothing.
    void update(const FerroUINode &) override
    {
        if (owner_) {
            update(owner_->node());
        }
    }

    // Drawn directly as the tree's root, or from the node view's node.
    void show(const NodePtr &node)
    {
        body(node);
        rebuild(); // the first level shows with the first frame
    }
    void update(const NodePtr &node) override
    {
        body(node);
        scheduleRebuild();
    }

    void colorSchemeChanged(ColorScheme scheme) override
    {
        scheme_ = scheme;
        for (auto &l : levels_) {
            l->setColorScheme(scheme);
        }
    }

    RootStackProbe probe() const
    {
        RootStackProbe p;
        p.stack = view_.get();
        for (const auto &l : levels_) {
            p.levels.push_back(l.get());
        }
        p.rebuilds = rebuilds_;
        return p;
    }

private:
    std::string currentUri() const { return node_ ? node_->props.getString("current_uri") : std::string(); }

    // A node without a URI is still remembered, but neither cached nor received. The queued task
    // captures its own copies and not this object, so it may run after the stack is gone.
    void body(const NodePtr &node)
    {
        node_ = node;
        const std::string uri = node->props.getString("current_uri");
        if (uri.empty()) {
            return;
        }
        coordinator_.cache(uri, node);
        // After the current main-loop task: the level can draw from the
        // cache before the path moves.
        MainQueue::async([uri, node] { NavigationCoordinator::shared().receive(uri, node); });
    }

    void scheduleRebuild()
    {
        if (rebuildPending_) {
            return;
        }
        rebuildPending_ = true;
        auto alive = alive_;
        MainQueue::async([this, alive] {
            // A direct rebuild clears the pending flag, so a task queued before it finds nothing
            // left to do.
            if (*alive && rebuildPending_) {
                rebuild();
            }
        });
    }

    // Levels are reused only where both position and URI match. With levels home, a and wanted
    // keys home, a, b, the first two are kept and b is created; with wanted keys home, b, the
    // level at index 1 is replaced.
    void rebuild()
    {
        rebuildPending_ = false;
        ++rebuilds_;
        std::vector<std::string> keys;
        const auto &root = coordinator_.rootUri();
        // Until the coordinator has a root, the current node's URI stands in for it, and this may
        // be empty.
        keys.push_back(root ? *root : currentUri());
        for (const std::string &uri : coordinator_.path.get()) {
            keys.push_back(uri);
        }
        std::vector<std::unique_ptr<StackLevel>> next;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::unique_ptr<StackLevel> level;
            if (i < levels_.size() && levels_[i] && levels_[i]->uri() == keys[i]) {
                level = std::move(levels_[i]);
            } else {
                // The title lookup reads levels_ when it is called, not when it is made. Entries
                // already moved into next are null during this loop, hence the null check.
                level = std::make_unique<StackLevel>(keys[i], i == 0, *view_, scheme_, [this](std::size_t index) {
                    return index < levels_.size() && levels_[index] ? levels_[index]->spec().title : std::string();
                });
            }
            level->update(keys[i].empty() ? nullptr : coordinator_.cachedNode(keys[i]));
            next.push_back(std::move(level));
        }
        // Levels that go stay alive until the view has let their widgets go
        // (the view holds its own references while they slide out).
        levels_ = std::move(next);
        std::vector<StackView::Level> shown;
        for (const auto &l : levels_) {
            shown.push_back({l->uri(), l->widget()});
        }
        view_->setLevels(std::move(shown));
    }

    // The count kept includes the root, which is not in the path. With path a, b, c and 2 levels
    // kept, the path is cut to 1 entry, a.
    void userWentBack(std::size_t kept)
    {
        NavigationPath path = coordinator_.path.get();
        if (kept - 1 < path.size()) {
            path.resize(kept - 1);
        }
        // The observer reports it: one system-back event per level removed.
        coordinator_.path.set(std::move(path));
    }

    NavigationCoordinator &coordinator_;
    std::unique_ptr<StackView> view_;
    std::vector<std::unique_ptr<StackLevel>> levels_;
    NodeView *owner_ = nullptr;
    NodePtr node_; // the root last shown
    ColorScheme scheme_ = ColorScheme::light;
    Observable<NavigationPath>::Token pathToken_ = 0;
    bool rebuildPending_ = false;
    int rebuilds_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<NodeContent> makeRootStackContent(const FerroUINode &) { return std::make_unique<RootStackContent>(); }

std::unique_ptr<RootRenderer> makeRootStackRenderer(const NodePtr &root, const std::shared_ptr<RenderContext> &screen)
{
    auto stack = std::make_unique<RootStackContent>();
    // The scheme is set before show, which builds the first level at once and passes it the
    // scheme.
    stack->colorSchemeChanged(screen->scheme);
    stack->show(root);
    return stack;
}

RootStackProbe rootStackProbe(GtkWidget *contentWidget)
{
    auto *content = contentWidget
                        ? static_cast<RootStackContent *>(g_object_get_data(G_OBJECT(contentWidget), kProbeKey))
                        : nullptr;
    return content ? content->probe() : RootStackProbe{};
}

double rootStackHeaderHeight(GtkWidget *rootView)
{
    RootStackProbe p = rootStackProbe(rootView);
    if (!p.stack || p.levels.empty()) {
        return 0;
    }
    // The last level is the top of the stack, the one on show.
    return p.levels.back()->navigationBarHeight();
}

} // namespace ferro
