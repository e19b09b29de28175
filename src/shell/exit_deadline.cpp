/*
 * Bounds the end of the process with a detached thread that waits on a semaphore. A signal or
 * start() posts it once, guarded by g_started; the thread then refuses new scripts, later stops
 * the running ones, and at last ends the process. arm() has to run first, since start() does
 * nothing before it.
 */
#include "exit_deadline.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "debug_logger.h"
#include "script_stop.h"

namespace ferro::ExitDeadline {

namespace {

// Plain globals: the clock's thread outlives main's return, and reads
// nothing that exit() destroys.
std::atomic<int> g_status{0};
std::atomic<bool> g_armed{false};
std::atomic<bool> g_started{false};
sem_t g_start;
struct sigaction g_previous[2];
const int kSignals[2] = {SIGTERM, SIGINT};

void watch()
{
    // sem_wait also returns when a signal handler interrupts it, so only a real post may end this
    // loop.
    while (sem_wait(&g_start) != 0) {
    }
    const auto begun = std::chrono::steady_clock::now();
    embed_refuse_scripts();
    std::this_thread::sleep_until(begun + kStopAfter);
    bool told = false;
    while (std::chrono::steady_clock::now() < begun + kEndAfter) {
        const int running = embed_stop_scripts();
        if (running > 0 && !told) {
            DebugLogger::shared().log("⏹️ Stopping " + std::to_string(running) +
                                      " running PHP script(s): the app is ending");
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    DebugLogger::shared().log("⏱️ The app did not end within " + std::to_string(kEndAfter.count()) +
                              " ms of the request to end; ending now");
    // _exit skips the exit handlers and the flushing of stdio, so buffered output is written out
    // here first.
    std::fflush(nullptr);
    ::_exit(g_status.load());
}

// Starts the clock the moment the signal arrives (the main loop may be busy
// making the window), then hands the signal on to the handler it replaced.
void onSignal(int signo, siginfo_t *info, void *context)
{
    if (!g_started.exchange(true)) {
        sem_post(&g_start); // async-signal-safe
    }
    for (int i = 0; i < 2; ++i) {
        if (kSignals[i] != signo) {
            continue;
        }
        const struct sigaction &previous = g_previous[i];
        // The flag tells which of the two handler fields is valid. SIG_DFL and SIG_IGN are
        // markers, not functions to call.
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signo, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signo);
        }
    }
}

} // namespace

void arm()
{
    if (g_armed.exchange(true)) {
        return;
    }
    // The semaphore must exist before the thread waits on it or a handler posts it.
    sem_init(&g_start, 0, 0);
    std::thread(watch).detach();
    for (int i = 0; i < 2; ++i) {
        struct sigaction action {};
        sigaction(kSignals[i], nullptr, &g_previous[i]);
        action.sa_sigaction = onSignal;
        action.sa_mask = g_previous[i].sa_mask;
        // Without SA_RESETHAND the handler stays installed after the first signal, so later ones
        // are still handed on.
        action.sa_flags = (g_previous[i].sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
        sigaction(kSignals[i], &action, nullptr);
    }
}

void start()
{
    // Testing g_armed first leaves g_started untouched before arm(), so an early call does not use
    // up the single start.
    if (g_armed.load() && !g_started.exchange(true)) {
        sem_post(&g_start);
    }
}

void setStatus(int status) { g_status.store(status); }

} // namespace ferro::ExitDeadline
