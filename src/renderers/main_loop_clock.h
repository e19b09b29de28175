// The renderers' clock on the GLib main loop: monotonic milliseconds and
// timeout sources on the default main context. Main thread only.
#pragma once

#include <memory>

#include "control_sync.h"
#include "visible_window_tracker.h"

namespace ferro {

SyncClock &mainLoopClock();

// Work after a delay (seconds, rounded to the millisecond) on 'clock', for
// a virtual list's window requests; cancelled work never runs, nor does
// work still waiting when the scheduler goes. The clock outlives it.
std::shared_ptr<DelayScheduler> delaysOn(SyncClock &clock);

} // namespace ferro
