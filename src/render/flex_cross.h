// A flow child's length and position on the cross axis.
#pragma once

namespace ferro {

struct CrossInput {
    int alignment = 0;      // the child's alignSelf when >= 1, else the container's
    bool crossFill = false; // the child's cross size mode is fill
    double crossAvail = 0;
    double crossStart = 0;
    double crossMargin = 0;       // both cross margins
    double crossMarginBefore = 0; // the leading one
    double stretchedCross = 0;    // cross size measured with the width proposed
    double measuredCross = 0;     // cross size measured with only the main length given
};

struct CrossSpan {
    double length = 0;
    double position = 0;
};

// start, center and end read a fresh measurement at the child's main length
// (measuredCross); only they need it, so callers measure only then.
bool crossNeedsMeasure(int alignment, bool crossFill);

// A fill-sized child spans the cross axis less its margins, whatever the
// alignment. start/center/end keep the child's own cross size, capped by
// the room; center ignores margins and end subtracts the leading margin (the
// rules published screens were built against). stretch, unset and unknown
// codes take the size measured with the width proposed: in a column a child
// without a width maximum then fills the width, in a row every child keeps
// its own height.
CrossSpan crossSpan(const CrossInput &in);

} // namespace ferro
