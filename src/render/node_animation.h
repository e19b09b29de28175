// The node animation modifier: a node's translate, scale, rotate and
// opacity from its props (and the shared values its "_sv" expressions
// bind), animated on the widget's frame clock. The transform goes into the
// node's allocation, so what the pointer hits follows what is drawn; the
// opacity wraps the node's drawing while this modifier owns it. GTK's
// "gtk-enable-animations" off is reduced motion: changes land at once, and
// loops stand at their far end until animations are on again.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

#include "node_motion.h"

namespace ferro {

class NodeView;

// Puts the modifier into its slot of the node widget's chain.
void installNodeAnimation();

// The clock animations read, in seconds; empty (the default) reads each
// widget's frame clock. For tests that step time themselves.
void setNodeAnimationClock(std::function<double()> clock);
// The time animations of this widget read, in seconds.
double animationClockNow(GtkWidget *widget);

// The node's motion, or null while the node passes through unchanged.
const NodeMotion *nodeMotionOf(const NodeView &view);

// Our own work on the frame clock, summed: frame ticks and the transform
// and opacity the chain asks of us.
struct NodeAnimationStats {
    uint64_t ticks = 0;
    uint64_t workNanoseconds = 0;
    uint64_t sharedValueUpdates = 0; // nodes told of a shared value's write
};
NodeAnimationStats &nodeAnimationStats();

} // namespace ferro
