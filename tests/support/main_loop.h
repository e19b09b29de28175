// Running GLib's default main context from a test or benchmark until
// something happened (GLib only, no toolkit).
#pragma once

#include <glib.h>

#include <chrono>

namespace ferro::test {

// Runs the default main context until pred() holds or 'limit' passes;
// pred()'s last answer.
template <typename Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) {
            return pred();
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(200);
        }
    }
    return true;
}

// Runs the default main context for 'span', dispatching whatever comes.
inline void spinFor(std::chrono::milliseconds span)
{
    spinUntil([] { return false; }, span);
}

// Dispatches everything that is ready now, without waiting.
inline void drainMainContext()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Blocks in the default main context until pred() holds, without a limit
// (for benchmarks, whose timers or watchdogs end the wait).
template <typename Pred>
void waitUntil(Pred pred)
{
    while (!pred()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

} // namespace ferro::test
