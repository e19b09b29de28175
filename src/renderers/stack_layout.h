// The stack's layout of its children, toolkit-free: children layered on top
// of each other, centred unless absolutely positioned. A stack fills any
// proposed dimension; an unspecified one takes its largest measured child
// (scroll views and absolute children are not measured).
#pragma once

#include <vector>

#include "flex_types.h"
#include "node_model.h"

namespace ferro {

// Child i belongs to node i; a child past the node list is a plain,
// relatively positioned child without a layout.
Size stackSizeThatFits(const Proposal &proposal, FlexChildren children, const NodeList &childNodes);
// One frame per child, in the bounds' coordinates.
std::vector<Rect> stackPlace(const Rect &bounds, FlexChildren children, const NodeList &childNodes);

} // namespace ferro
