// The node widget's modifier chain past layout and style: text selection,
// content transition, animation, gestures and press feedback, in that
// order. Each slot is empty (a pass-through) until the component that owns
// it installs its hooks; the node widget runs the installed ones, in chain
// order, when it mounts or updates a node, composes their transforms into
// the node's allocation (so hit testing follows what is drawn), the last
// slot outermost, and draws the node through their snapshot hooks, the
// last slot outermost too.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>

namespace ferro {

class NodeView;

enum class ModifierSlot { TextSelection, ContentTransition, Animation, Gesture, PressFeedback };
inline constexpr std::size_t kModifierSlots = 5;

struct NodeModifierHooks {
    // After the node's widget was made, or given a new node object.
    std::function<void(NodeView &)> mounted;
    std::function<void(NodeView &)> updated;
    // Adds to the transform that places the node in its parent (width and
    // height are the node's allocation); takes and returns ownership.
    std::function<GskTransform *(NodeView &, GskTransform *, int width, int height)> transform;
    // Draw the node, style included ('snapshot'), or its content alone, its
    // leaf widget and children inside the style's background and clip
    // ('snapshotContent'): a hook calls 'inner' once to draw what lies
    // within it, into the snapshot given or one of its own.
    using DrawInner = std::function<void(GtkSnapshot *)>;
    std::function<void(NodeView &, GtkSnapshot *, const DrawInner &inner)> snapshot;
    std::function<void(NodeView &, GtkSnapshot *, const DrawInner &inner)> snapshotContent;
};

// Installs (or, with empty hooks, clears) one slot; main thread, before
// trees are mounted.
void setNodeModifier(ModifierSlot slot, NodeModifierHooks hooks);
const std::array<NodeModifierHooks, kModifierSlots> &nodeModifiers();

} // namespace ferro
