// The apply step: puts a decoded, diffed tree on screen through
// FerroUIBridge. Runs on the main queue; the reader decides the plan on its
// thread and posts the step.
#pragma once

#include <optional>

#include "node_model.h"

namespace ferro {

struct ApplyPlan {
    // The publish followed a navigation mark: a new screen.
    bool isNav = false;
    // Old and new root are the same chrome (both stack or both tabs): the
    // screen stays, only its content changes.
    bool sameChrome = false;
    // A stack root follows a root of another kind: the navigation starts over.
    bool stackAfterOther = false;
};

// Shows 'tree'. Returns the tree it took off screen, if any, so the caller
// can choose the thread that frees it. While the companion session is active
// nothing is shown and nothing comes back.
std::optional<FerroUITree> applyTree(const FerroUITree &tree, const ApplyPlan &plan);

} // namespace ferro
