// The clock taps, long presses, double taps and press feedback read, in
// seconds: the monotonic clock, or one a test sets to drive them itself.
// Main thread.
#pragma once

#include <functional>

namespace ferro {

// Seconds on the clock now.
double interactionNow();

// Puts 'clock' in place of the monotonic clock; empty puts it back.
void setInteractionClock(std::function<double()> clock);

} // namespace ferro
