/*
 * Reads the injected clock when one is set, else GLib's monotonic microseconds divided by
 * G_USEC_PER_SEC, so 2500000 becomes 2.5 seconds.
 */
#include "interaction_clock.h"

#include <glib.h>

#include <utility>

namespace ferro {

namespace {

std::function<double()> &injected()
{
    static std::function<double()> clock;
    return clock;
}

} // namespace

double interactionNow()
{
    if (const auto &clock = injected()) {
        return clock();
    }
    return double(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

void setInteractionClock(std::function<double()> clock) { injected() = std::move(clock); }

} // namespace ferro
