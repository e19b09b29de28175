#include "script_stop.h"

#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <string.h>

#include <main/php.h>

/* The engine's threads: the persistent one, the worker, four async and four
 * web-view slots, the ephemeral one; room to spare. */
#define MAX_RUNS 32
/* Ignored by default, used by nothing of ours or of the toolkit's: with the
 * handler below it only cuts a blocking call short on the thread it is sent
 * to. */
#define KICK_SIGNAL SIGURG

typedef struct script_run {
    int used;
    pthread_t thread;
    zend_atomic_bool *vm_interrupt;
} script_run;

static pthread_mutex_t g_runs_mutex = PTHREAD_MUTEX_INITIALIZER;
static script_run g_runs[MAX_RUNS];
static atomic_int g_refused = 0;
static atomic_int g_stopping = 0;
static pthread_once_t g_kick_once = PTHREAD_ONCE_INIT;
static void (*g_previous_interrupt)(zend_execute_data *execute_data) = NULL;

/* The slot of this thread's run in g_runs (-1: none, or the table was full)
 * and how deep runs nest here (an artisan call made from a request). */
static __thread int t_run = -1;
static __thread int t_depth = 0;

static void on_kick(int signo) { (void)signo; }

static void install_kick_handler(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_kick;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; /* no SA_RESTART: a sleep or a wait returns early */
    sigaction(KICK_SIGNAL, &action, NULL);
}

static void stop_interrupt(zend_execute_data *execute_data)
{
    if (t_run >= 0 && atomic_load(&g_stopping)) {
        zend_error_noreturn(E_ERROR, "The app is ending: this script was stopped");
    }
    if (g_previous_interrupt) {
        g_previous_interrupt(execute_data);
    }
}

void embed_install_script_stop(void)
{
    pthread_once(&g_kick_once, install_kick_handler);
    /* Every engine start-up clears the hook. */
    if (zend_interrupt_function != stop_interrupt) {
        g_previous_interrupt = zend_interrupt_function;
        zend_interrupt_function = stop_interrupt;
    }
}

int embed_script_begin(void)
{
    if (atomic_load(&g_refused)) {
        return -1;
    }
    if (t_depth > 0) {
        ++t_depth;
        return 0;
    }
    pthread_once(&g_kick_once, install_kick_handler);
    pthread_mutex_lock(&g_runs_mutex);
    if (atomic_load(&g_refused)) {
        pthread_mutex_unlock(&g_runs_mutex);
        return -1;
    }
    for (int i = 0; i < MAX_RUNS; ++i) {
        if (!g_runs[i].used) {
            g_runs[i].used = 1;
            g_runs[i].thread = pthread_self();
            g_runs[i].vm_interrupt = &EG(vm_interrupt);
            t_run = i;
            break;
        }
    }
    pthread_mutex_unlock(&g_runs_mutex);
    t_depth = 1;
    return 0;
}

void embed_script_end(void)
{
    if (t_depth > 1) {
        --t_depth;
        return;
    }
    t_depth = 0;
    if (t_run < 0) {
        return;
    }
    /* Under the lock: a stop in progress is done with this thread (and its
     * engine globals) before the run is over. */
    pthread_mutex_lock(&g_runs_mutex);
    g_runs[t_run].used = 0;
    pthread_mutex_unlock(&g_runs_mutex);
    t_run = -1;
}

void embed_refuse_scripts(void) { atomic_store(&g_refused, 1); }

int embed_stop_scripts(void)
{
    atomic_store(&g_refused, 1);
    atomic_store(&g_stopping, 1);
    int running = 0;
    pthread_mutex_lock(&g_runs_mutex);
    for (int i = 0; i < MAX_RUNS; ++i) {
        if (g_runs[i].used) {
            ++running;
            zend_atomic_bool_store(g_runs[i].vm_interrupt, true);
            pthread_kill(g_runs[i].thread, KICK_SIGNAL);
        }
    }
    pthread_mutex_unlock(&g_runs_mutex);
    return running;
}

int embed_scripts_refused(void) { return atomic_load(&g_refused); }
