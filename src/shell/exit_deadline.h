// The app's end is bounded whatever PHP is doing. Once the end has begun (a
// termination signal's arrival, or the main loop's end when the window
// closes), no PHP script run starts any more (queued requests are answered
// 503); after kStopAfter the running ones are stopped (a fatal error at their
// next instruction, their blocking calls cut short), again every 100 ms for
// calls that block anew; and kEndAfter after the start the process ends at
// once with the status set last, whatever is left undone. The database is
// then as after a power cut: SQLite's journal rolls back a transaction that
// was open.
#pragma once

#include <chrono>

namespace ferro::ExitDeadline {

inline constexpr std::chrono::milliseconds kStopAfter{1000};
inline constexpr std::chrono::milliseconds kEndAfter{2500};

// Main, once GLib's SIGTERM and SIGINT handlers are in place: the clock's
// thread waits from now on, and either signal starts it the moment it
// arrives (and then reaches GLib's handler as before).
void arm();
// The first call (or signal) starts the clock; later ones do nothing.
void start();
// The exit status should the deadline end the process (0 until set).
void setStatus(int status);

} // namespace ferro::ExitDeadline
