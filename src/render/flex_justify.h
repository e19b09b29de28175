// Justification: where the first flow child starts and what extra space goes
// between neighbours, given the room left on the line.
#pragma once

#include <cstddef>

namespace ferro {

struct JustifyOffsets {
    double start = 0;
    double spacing = 0; // on top of the gap
};

// No room (or no children): no offsets. Unknown codes justify to the start.
// spaceBetween with a single child keeps it at the start rather than
// dividing by zero.
JustifyOffsets justifyOffsets(int justify, double room, std::size_t count);

} // namespace ferro
