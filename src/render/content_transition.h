// The content transition modifier: when a node with "content_transition"
// gets a new "text", its content (leaf widget and children, inside the
// style's background) moves from the previous rendering to the new one: a
// cross-fade for "interpolate" and any other kind, a cross-fade with a
// vertical roll for "numeric" (the new digits come from below when counting
// up). Reduced motion shows the new content at once. Main thread only.
#pragma once

namespace ferro {

class NodeView;

// Puts the modifier into its slot of the node widget's chain.
void installContentTransition();

// How far the node's running transition is (0 to 1); negative when none runs.
double contentTransitionProgress(const NodeView &view);

} // namespace ferro
