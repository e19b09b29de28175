// The tree diff: merges a decoded tree into an earlier one so that every
// subtree whose content did not change is the earlier tree's object, and only
// the nodes on the path to a change are new. Children pair by position.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "node_model.h"

namespace ferro {

inline constexpr const char *kRootStack = "ferro_root_stack";
inline constexpr const char *kRootTabs = "ferro_root_tabs";

// 'old' itself, 'fresh' itself, or a copy with merged children. Pure.
NodePtr diffNode(const NodePtr &old, const NodePtr &fresh);

// What the diff remembers between frames (reader thread only).
struct DiffState {
    std::optional<FerroUITree> previousTree;
    // Last tree per non-empty "current_uri" of a chrome root. Never evicted
    // (emptied with the reader state).
    std::map<std::string, FerroUITree> chromePrevTrees;

    void clear()
    {
        previousTree.reset();
        chromePrevTrees.clear();
    }
};

// Chooses the diff base for 'decoded', merges, and records the result as the
// previous tree (and per uri for chrome roots). Returns the tree to show.
FerroUITree diffAndRecord(DiffState &state, const FerroUITree &decoded, bool isNav, bool sameChrome);

} // namespace ferro
