// A bounded spin before a blocking wait. Waking a thread that sleeps in the
// kernel costs tens to hundreds of microseconds on an idle machine (its core
// has to leave its idle state and the scheduler has to run it), often more
// than the work handed over. A thread that expects its answer within a few
// microseconds checks for it in a tight loop for at most 'budget' first, and
// blocks only when it has not come: an idle thread spins once for at most the
// budget, then sleeps as before.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace ferro {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Nanoseconds on the monotonic clock, cheap enough to read in a spin (vDSO).
inline int64_t spinClockNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Spins until 'ready()' is true or 'budget' has passed; returns ready()'s
// last answer. 'ready' must be cheap and lock-free (an atomic load).
template <class Ready>
bool spinUntil(std::chrono::nanoseconds budget, Ready &&ready)
{
    if (ready()) {
        return true;
    }
    if (budget.count() <= 0) {
        return false;
    }
    const int64_t end = spinClockNs() + budget.count();
    for (;;) {
        // A few pauses between clock reads: the clock costs ~20 ns.
        for (int i = 0; i < 16; ++i) {
            cpuRelax();
            if (ready()) {
                return true;
            }
        }
        if (spinClockNs() >= end) {
            return ready();
        }
    }
}

// How a waiter waits for an answer that usually takes about 'typical' (a
// running estimate of the work's own time). Short work is spun for: the
// answer comes before a sleeping thread could even be woken. Longer work is
// slept through until shortly before its usual end ('sleepFirst'; a timed
// sleep's own wake-up then falls inside the work), and spun for from there
// ('spin'); a thread that spun through its whole time slice would be the
// first one preempted on a loaded machine. Work over 'kSpinWorkCap' is
// waited for asleep: its wake-up is small beside it.
struct SpinPlan {
    std::chrono::nanoseconds sleepFirst{0};
    std::chrono::nanoseconds spin{0};
};

inline SpinPlan spinPlanFor(std::chrono::nanoseconds typical)
{
    using namespace std::chrono_literals;
    constexpr std::chrono::nanoseconds kSpinOnly = 100us; // spun for whole
    constexpr std::chrono::nanoseconds kWakeLead = 150us; // a timed sleep's wake-up, with margin
    constexpr std::chrono::nanoseconds kFloor = 30us;     // the hand-over itself
    constexpr std::chrono::nanoseconds kSpinWorkCap = 20ms;
    constexpr std::chrono::nanoseconds kSpinCap = 1ms;
    if (typical <= kSpinOnly) {
        return {0ns, typical + typical / 4 + kFloor};
    }
    if (typical > kSpinWorkCap) {
        return {0ns, 0ns};
    }
    const std::chrono::nanoseconds spin = kWakeLead + typical / 4 + kFloor;
    return {typical - kWakeLead, spin < kSpinCap ? spin : kSpinCap};
}

// Follows a faster run at once (after a boot, say) and a slower one slowly.
inline int64_t nextTypicalNs(int64_t was, int64_t took)
{
    return was == 0 ? took : took < was ? (was + took) / 2 : (was * 7 + took) / 8;
}

} // namespace ferro
