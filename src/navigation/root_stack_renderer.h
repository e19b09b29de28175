// "ferro_root_stack": a published root drawn as one navigation stack. Each
// tree feeds its node to the shared navigation coordinator under its
// "current_uri" (cached at once, received after the current main-loop
// task), and the stack shows the coordinator's root and path, every level
// drawn from the node last published for its URI. The levels are rebuilt
// at most once per main-loop turn, never inside the tree's mount. Levels
// the user removes become system-back events through the coordinator.
#pragma once

#include <memory>

#include "node_renderer.h"
#include "tree_renderer.h"

namespace ferro {

class StackView;
class StackLevel;

std::unique_ptr<NodeContent> makeRootStackContent(const FerroUINode &node);
// The same stack drawn directly as a tree's root.
std::unique_ptr<RootRenderer> makeRootStackRenderer(const NodePtr &root, const std::shared_ptr<RenderContext> &screen);

// For tests and benchmarks: the stack view and levels behind a root stack's
// widget (the tree renderer's root widget, or a node view's content), or
// nulls.
struct RootStackProbe {
    StackView *stack = nullptr;
    std::vector<StackLevel *> levels;
    // Rebuilds done so far (one per main-loop turn at most).
    int rebuilds = 0;
};
RootStackProbe rootStackProbe(GtkWidget *contentWidget);

// The height of the shown level's navigation bar (0 while none shows),
// from the root stack's widget; the root host registry's header height of
// "ferro_root_stack".
double rootStackHeaderHeight(GtkWidget *rootView);

} // namespace ferro
