#include "engine_contexts.h"

#include <pthread.h>
#include <time.h>

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_main.h>
#include <openssl/crypto.h>

#include "console_log.h"
#include "embed_sapi.h"
#include "env_overrides.h"
#include "request_state.h"

static pthread_mutex_t g_contexts_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_contexts_cond = PTHREAD_COND_INITIALIZER;
static int g_live_contexts = 0;
/* Whether the engine takes new contexts: from the persistent boot until its
 * shutdown decides to end the engine. The count and this flag change under
 * one lock, so a context either counts before that decision (and holds the
 * engine up) or is refused after it; one being set up never sees the engine
 * end under it. */
static int g_engine_open = 0;

static void count_context(int delta)
{
    pthread_mutex_lock(&g_contexts_mutex);
    g_live_contexts += delta;
    pthread_cond_broadcast(&g_contexts_cond);
    pthread_mutex_unlock(&g_contexts_mutex);
}

int embed_live_contexts(void)
{
    pthread_mutex_lock(&g_contexts_mutex);
    int n = g_live_contexts;
    pthread_mutex_unlock(&g_contexts_mutex);
    return n;
}

void embed_open_contexts(void)
{
    pthread_mutex_lock(&g_contexts_mutex);
    g_engine_open = 1;
    pthread_mutex_unlock(&g_contexts_mutex);
}

int embed_close_contexts(void)
{
    pthread_mutex_lock(&g_contexts_mutex);
    int n = g_live_contexts;
    if (n == 0) {
        g_engine_open = 0;
    }
    pthread_mutex_unlock(&g_contexts_mutex);
    return n;
}

int embed_wait_for_no_contexts(int seconds)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    pthread_mutex_lock(&g_contexts_mutex);
    while (g_live_contexts > 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
            break;
        }
        /* The condition uses the realtime clock; wake at least every 100 ms
         * and judge the deadline on the monotonic one. */
        struct timespec wake;
        clock_gettime(CLOCK_REALTIME, &wake);
        wake.tv_nsec += 100000000L;
        if (wake.tv_nsec >= 1000000000L) {
            wake.tv_sec += 1;
            wake.tv_nsec -= 1000000000L;
        }
        pthread_cond_timedwait(&g_contexts_cond, &g_contexts_mutex, &wake);
    }
    int n = g_live_contexts;
    pthread_mutex_unlock(&g_contexts_mutex);
    return n;
}

static int context_init(const char *prefix)
{
    /* Counted from before its first touch of the engine. */
    pthread_mutex_lock(&g_contexts_mutex);
    const int open = g_engine_open;
    if (open) {
        ++g_live_contexts;
    }
    pthread_mutex_unlock(&g_contexts_mutex);
    if (!open) {
        console_log_stderr("%s: the engine is ending or not running, no context", prefix);
        return -1;
    }
    console_log_stderr("%s: allocating TSRM context", prefix);
    ts_resource_ex(0, NULL);
    keep_engine_off_signals();
    setup_persistent_sapi();
    /* What the SAPI's start-up hook does once the engine runs (an empty
     * request, SAPI activation), without flipping the engine's process-wide
     * "during module start-up" flag that labels every later warning. */
    sapi_initialize_empty_request();
    sapi_activate();
    if (php_request_startup() == FAILURE) {
        console_log_stderr("%s: request startup FAILED", prefix);
        ts_free_thread();
        count_context(-1);
        return -1;
    }
    embed_install_env_overrides();
    console_log_stderr("%s: TSRM context ready", prefix);
    return 0;
}

static void context_shutdown(const char *prefix)
{
    console_log_stderr("%s: cleaning up TSRM context", prefix);
    php_request_shutdown(NULL);
    ts_free_thread();
    embed_release_request_copies();
    embed_release_env_overrides();
    count_context(-1);
    embed_thread_ended();
    console_log_stderr("%s: TSRM context freed", prefix);
}

void embed_thread_ended(void) { OPENSSL_thread_stop(); }

int worker_embed_init(void) { return context_init("WORKER"); }
void worker_embed_shutdown(void) { context_shutdown("WORKER"); }
int ephemeral_embed_init(void) { return context_init("EPHEMERAL"); }
void ephemeral_embed_shutdown(void) { context_shutdown("EPHEMERAL"); }
