// The controls' clock on the GLib main loop: monotonic milliseconds and
// timeout sources on the default main context. Main thread only.
#pragma once

#include "control_sync.h"

namespace ferro {

SyncClock &mainLoopClock();

} // namespace ferro
