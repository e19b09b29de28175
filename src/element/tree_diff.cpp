#include "tree_diff.h"

#include <algorithm>

namespace ferro {

namespace {

bool ownFieldsEqual(const FerroUINode &a, const FerroUINode &b)
{
    // Props first: they change most often, and most often their hashes tell.
    return a.onPress == b.onPress && a.onLongPress == b.onLongPress && a.props == b.props && a.style == b.style &&
           a.layout == b.layout;
}

bool isChromeRoot(const std::string &type) { return type == kRootStack || type == kRootTabs; }

} // namespace

NodePtr diffNode(const NodePtr &old, const NodePtr &fresh)
{
    if (!old || !fresh) return fresh;
    // The same object (a reused record) is unchanged by definition.
    if (old == fresh) return old;
    if (old->id != fresh->id || old->children().size() != fresh->children().size() || !sameText(old->type, fresh->type))
        return fresh;

    const NodeList &oldChildren = old->children();
    const NodeList &freshChildren = fresh->children();
    bool childrenUnchanged = true;
    // Every merged child so far is the new one; the merged list is only
    // written out from the first that is not (most often none is).
    bool allFresh = true;
    NodeList merged;
    for (size_t i = 0; i < freshChildren.size(); i++) {
        NodePtr m = diffNode(oldChildren[i], freshChildren[i]);
        if (m != oldChildren[i]) childrenUnchanged = false;
        if (allFresh && m != freshChildren[i]) {
            allFresh = false;
            merged.reserve(freshChildren.size());
            merged.assign(freshChildren.begin(), freshChildren.begin() + std::ptrdiff_t(i));
        }
        if (!allFresh) merged.push_back(std::move(m));
    }
    bool fieldsEqual = ownFieldsEqual(*old, *fresh);
    if (childrenUnchanged && fieldsEqual) return old;
    // Every merged child is the new one (or there are none) and the old
    // node is not kept: the new node already is that copy.
    if (allFresh && (!childrenUnchanged || freshChildren.empty())) return fresh;
    // Only something below changed: keep the old node's own fields (its props
    // map included); else take the new node's.
    if (childrenUnchanged) return fresh->copy(oldChildren);
    // Not all fresh and not unchanged: 'merged' holds every child.
    return (fieldsEqual ? old : fresh)->copy(std::move(merged));
}

FerroUITree diffAndRecord(DiffState &state, const FerroUITree &decoded, bool isNav, bool sameChrome)
{
    const NodePtr &root = decoded.root;
    std::string uri = root ? root->props.getString("current_uri") : std::string();

    const FerroUITree *base = nullptr;
    if (!isNav) {
        if (state.previousTree) base = &*state.previousTree;
    } else if (sameChrome) {
        auto it = uri.empty() ? state.chromePrevTrees.end() : state.chromePrevTrees.find(uri);
        if (it != state.chromePrevTrees.end()) {
            base = &it->second;
        } else if (state.previousTree) {
            base = &*state.previousTree;
        }
    }

    FerroUITree result = decoded;
    if (base) result.root = diffNode(base->root, root);

    state.previousTree = result;
    if (root && isChromeRoot(root->type)) {
        std::string resultUri = result.root ? result.root->props.getString("current_uri") : std::string();
        if (!resultUri.empty()) state.chromePrevTrees[resultUri] = result;
    }
    return result;
}

} // namespace ferro
