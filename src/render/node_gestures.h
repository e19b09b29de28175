// The gesture slot of the node widget's modifier chain: a node with a press
// callback id reports a tap (press and release of the primary button inside
// it) as a press event to PHP. The innermost pressable node takes the tap;
// its ancestors see nothing. Main thread.
#pragma once

namespace ferro {

// Installs the slot's hooks once; the tree renderer calls it.
void installNodeGestures();

} // namespace ferro
