// Absolutely positioned children: placed by their insets against the
// container's bounds; margins, grow and alignment play no part, and they
// never change the container's size.
#pragma once

#include "flex_types.h"

namespace ferro {

// An inset of exactly +0 means "not set"; anything else is set, NaN and -0
// included (the extension sends 0 for an inset the node leaves out).
bool insetIsSet(double inset);

// Opposite insets that are both set fix that dimension (never below 0);
// otherwise the child's own size is asked for.
Proposal absoluteProposal(const ChildInfo &info, const Rect &bounds);

// The frame from the proposal and the child's answer to it: left wins over
// right, top over bottom, no inset means the bounds' start.
Rect absoluteFrame(const ChildInfo &info, const Rect &bounds, const Proposal &proposal, Size measured);

} // namespace ferro
