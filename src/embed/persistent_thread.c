#include "persistent_thread.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_main.h>
#include <main/php_streams.h>
#include <sapi/embed/php_embed.h>

#include "canned_answer.h"
#include "console_log.h"
#include "dispatch_template.h"
#include "embed_layer.h"
#include "mailbox.h"
#include "php_text.h"
#include "script_stop.h"

enum { WORK_DISPATCH = 0, WORK_ARTISAN = 1, WORK_SHUTDOWN = 2 };

/* How long a shutdown waits for secondary contexts to end. */
static atomic_int g_context_wait_seconds = 30;
/* Read by any thread (persistent_php_is_booted), written by the PHP thread. */
static atomic_int persistent_initialized = 0;
static atomic_int worker_thread_alive = 0;
static int g_persistent_boot_state = PERSISTENT_STATE_IDLE;
static pthread_mutex_t g_persistent_boot_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_persistent_boot_cond = PTHREAD_COND_INITIALIZER;
static char *persistent_boot_error = NULL;

/* The mailbox of the PHP thread; its code field carries the boot's result. */
static ferro_mailbox g_mailbox;

/* What the next PHP thread serves between mailbox commands (nothing when
 * its serve is NULL); set before a boot, read by the thread the boot starts
 * and by mailbox callers after it. */
static ferro_thread_host g_next_host;
static ferro_thread_host g_running_host;
/* A command was posted and the serving PHP thread has not taken it yet. */
static atomic_int g_command_posted = 0;
/* On the PHP thread while its engine is up: the entry points run their work
 * here at once (work of the host's queue that this thread runs calls them). */
static __thread int t_serves_engine = 0;

typedef struct reply_text {
    char *text;
    size_t length;
} reply_text;

static void set_persistent_boot_state(int state)
{
    pthread_mutex_lock(&g_persistent_boot_mutex);
    g_persistent_boot_state = state;
    pthread_cond_broadcast(&g_persistent_boot_cond);
    pthread_mutex_unlock(&g_persistent_boot_mutex);
}

int persistent_php_boot_state(void)
{
    pthread_mutex_lock(&g_persistent_boot_mutex);
    int state = g_persistent_boot_state;
    pthread_mutex_unlock(&g_persistent_boot_mutex);
    return state;
}

/* A signal arriving midway through the engine's shutdown would run its
 * handler (PHP's own, or one of the host's that calls into PHP) on
 * half-freed engine state: every signal waits until the engine has ended,
 * then the thread's mask is as it was. */
static void end_engine_with_signals_blocked(void)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    php_embed_shutdown();
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
}

/* The canned 500 answer with this reason. */
static reply_text canned_reply(const char *reason)
{
    reply_text reply = {NULL, 0};
    reply.text = canned_500(reason, &reply.length);
    return reply;
}

/* ---- dispatch ---------------------------------------------------------------- */

static reply_text do_dispatch(const ferro_dispatch_request *req)
{
    if (!persistent_initialized) {
        return canned_reply("Persistent runtime not initialized.");
    }
    reply_text reply = {NULL, 0};
    if (embed_script_begin() != 0) {
        reply.text = canned_503(SCRIPTS_REFUSED_TEXT, &reply.length);
        return reply;
    }
    clear_output_buffer();
    embed_reset_request(req->method, req->uri, req->body, req->body_length, req->content_type);
    if (ensure_dispatch_function() != 0) {
        reply = canned_reply("Failed to build the dispatch.");
    } else {
        call_dispatch_function(req, DISPATCH_PERSISTENT);
        if (collected_output_overflowed()) {
            /* A cut answer must not pass for a whole one. */
            reply = canned_reply("Response exceeds the 16 MiB output limit.");
        } else {
            reply.text = copy_collected_output(&reply.length);
        }
    }
    clear_output_buffer();
    embed_script_end();
    return reply;
}

/* ---- artisan and shutdown --------------------------------------------------- */

static char *do_artisan(const char *command)
{
    if (!persistent_initialized) {
        return strdup("Persistent runtime not initialized.");
    }
    if (embed_script_begin() != 0) {
        return strdup(SCRIPTS_REFUSED_TEXT);
    }
    clear_output_buffer();
    php_text code;
    php_text_init(&code);
    /* Console mode is this run's own: a $_SERVER value, not an environment
     * variable that every other PHP thread would see meanwhile. */
    php_text_append_str(&code, "$__ferro_self = $_SERVER['PHP_SELF'] ?? null;\n"
                               "$_SERVER['APP_RUNNING_IN_CONSOLE'] = 'true';\n"
                               "$_SERVER['PHP_SELF'] = 'artisan.php';\n"
                               "try { echo \\Ferro\\Mobile\\Runtime::artisan(");
    php_text_literal_str(&code, command);
    php_text_append_str(
        &code,
        "); } catch (\\Throwable $e) { echo 'Artisan error: ', $e->getMessage(); }\n"
        "finally {\n"
        "  unset($_SERVER['APP_RUNNING_IN_CONSOLE']);\n"
        "  if ($__ferro_self === null) { unset($_SERVER['PHP_SELF']); } else { $_SERVER['PHP_SELF'] = $__ferro_self; }\n"
        "  unset($__ferro_self);\n"
        "}\n");
    char *text = php_text_take(&code);
    if (text) {
        embed_guarded_eval(text, "persistent_artisan");
        free(text);
    }
    char *reply = copy_collected_output(NULL);
    clear_output_buffer();
    embed_script_end();
    return reply;
}

static void do_shutdown(void)
{
    if (!persistent_initialized) {
        return;
    }
    /* Ending the engine under a live secondary context (worker, pool or
     * web-view slot) would pull the engine out from under its thread. */
    int alive = embed_live_contexts();
    for (int waited = 0; alive > 0 && waited < g_context_wait_seconds; waited += 5) {
        console_log_stderr("persistent_php_shutdown: waiting for %d secondary context(s) to end", alive);
        int left = g_context_wait_seconds - waited;
        alive = embed_wait_for_no_contexts(left < 5 ? left : 5);
    }
    /* One that began its set-up meanwhile counts as alive here. */
    alive = embed_close_contexts();
    if (alive > 0) {
        console_log_stderr(
            "persistent_php_shutdown: %d secondary context(s) still alive, shutdown refused; the engine stays up",
            alive);
        return;
    }
    clear_output_buffer();
    embed_guarded_eval("\\Ferro\\Mobile\\Runtime::shutdown();", "persistent_shutdown");
    clear_output_buffer();
    /* The engine closes its request-body stream itself on shutdown. */
    end_engine_with_signals_blocked();
    embed_release_request_copies();
    embed_release_env_overrides();
    embed_thread_ended();
    persistent_initialized = 0;
    worker_thread_alive = 0;
    set_persistent_boot_state(PERSISTENT_STATE_IDLE);
}

/* ---- the PHP thread ---------------------------------------------------------- */

/* Runs one mailbox command and puts its reply in. */
static void run_command(int type)
{
    if (type == WORK_DISPATCH) {
        reply_text reply = do_dispatch(g_mailbox.request);
        mailbox_set_reply(&g_mailbox, reply.text, reply.length);
    } else if (type == WORK_ARTISAN) {
        char *reply = do_artisan(g_mailbox.text);
        mailbox_set_reply(&g_mailbox, reply, reply ? strlen(reply) : 0);
    } else if (type == WORK_SHUTDOWN) {
        do_shutdown();
    }
}

static void wake_for_command(void *context)
{
    const ferro_thread_host *host = context;
    atomic_store(&g_command_posted, 1);
    host->wake(host->context);
}

/* Asked by the host's queue while this thread serves it. */
static int stop_serving(void) { return !t_serves_engine || atomic_load(&g_command_posted); }

static void *php_worker_main(void *arg)
{
    char *bootstrap_path = arg;
    const ferro_thread_host host = g_running_host;
    console_log_stderr("PHP-WORKER: thread started tid=%p, booting PHP...", (void *)pthread_self());
    clear_output_buffer();

    setup_persistent_sapi();
    if (php_embed_init(0, NULL) != SUCCESS) {
        console_log_stderr("PHP-WORKER: php_embed_init FAILED");
        g_mailbox.code = -1;
        worker_thread_alive = 0;
        set_persistent_boot_state(PERSISTENT_STATE_FAILED);
        free(bootstrap_path);
        mailbox_answer(&g_mailbox);
        return NULL;
    }
    console_log_stderr("PHP-WORKER: php_embed_init SUCCESS");
    embed_install_script_stop();
    embed_install_header_handler();
    embed_install_env_overrides();

    zend_first_try { zend_activate_modules(); }
    zend_end_try();
    embed_guarded_execute_file(bootstrap_path);
    free(bootstrap_path);
    console_log_stderr("PHP-WORKER: bootstrap script executed");

    char *boot_output = NULL;
    if (get_collected_output_length() > 0) {
        boot_output = copy_collected_output(NULL);
        console_log_stderr("PHP-WORKER: bootstrap output: %.500s", boot_output ? boot_output : "");
    }
    clear_output_buffer();

    embed_guarded_eval("echo \\Ferro\\Mobile\\Runtime::isBooted() ? '1' : '0';", "boot_check");
    const char *check = get_collected_output();
    int booted = check && check[0] == '1';
    clear_output_buffer();

    if (booted) {
        persistent_initialized = 1;
        g_mailbox.code = 0;
        free(boot_output);
        pthread_mutex_lock(&g_persistent_boot_mutex);
        free(persistent_boot_error);
        persistent_boot_error = NULL;
        pthread_mutex_unlock(&g_persistent_boot_mutex);
        console_log_stderr("PHP-WORKER: bootstrap complete, Runtime::isBooted() confirmed");
        embed_open_contexts();
        set_persistent_boot_state(PERSISTENT_STATE_BOOTED);
        mailbox_accept(&g_mailbox, 1);
        mailbox_answer(&g_mailbox);
    } else {
        pthread_mutex_lock(&g_persistent_boot_mutex);
        free(persistent_boot_error);
        persistent_boot_error = boot_output;
        pthread_mutex_unlock(&g_persistent_boot_mutex);
        console_log_stderr("PHP-WORKER: bootstrap ran but Runtime::isBooted() is false, shutting down");
        persistent_initialized = 0;
        g_mailbox.code = -2;
        end_engine_with_signals_blocked();
        embed_release_env_overrides();
        worker_thread_alive = 0;
        set_persistent_boot_state(PERSISTENT_STATE_FAILED);
        mailbox_answer(&g_mailbox);
        return NULL;
    }

    /* Between commands the thread serves its host's queue, whose work
     * calls the entry points here at once; a posted command, or the engine
     * ended by such work, brings it back. */
    t_serves_engine = 1;
    for (;;) {
        int type;
        if (host.serve) {
            host.serve(host.context, stop_serving);
            if (!t_serves_engine) {
                break; /* ended by work run here; the mailbox is closed */
            }
            if (!atomic_exchange(&g_command_posted, 0)) {
                continue;
            }
        }
        type = mailbox_next_command(&g_mailbox);
        run_command(type);
        int ended = type == WORK_SHUTDOWN && !persistent_initialized;
        if (ended) {
            mailbox_accept(&g_mailbox, 0);
        }
        mailbox_answer(&g_mailbox);
        if (ended) {
            break;
        }
    }
    t_serves_engine = 0;
    return NULL;
}

/* ---- caller side -------------------------------------------------------------- */

int persistent_php_boot(const char *bootstrap_path)
{
    if (persistent_initialized) {
        console_log_stderr("persistent_php_boot: already initialized, skipping");
        return 0;
    }
    if (worker_thread_alive) {
        console_log_stderr("persistent_php_boot: worker thread still alive, cannot re-boot");
        return -3;
    }
    console_log_stderr("persistent_php_boot: creating worker thread");
    set_persistent_boot_state(PERSISTENT_STATE_BOOTING);

    worker_thread_alive = 1;
    g_running_host = g_next_host;
    atomic_store(&g_command_posted, 0);
    char *path = strdup(bootstrap_path ? bootstrap_path : "");
    int rc = !path ? ENOMEM
             : g_running_host.serve
                 ? mailbox_start_waking(&g_mailbox, php_worker_main, path, wake_for_command, &g_running_host)
                 : mailbox_start(&g_mailbox, php_worker_main, path);
    if (rc != 0) {
        console_log_stderr("persistent_php_boot: pthread_create FAILED: %d", rc);
        free(path);
        worker_thread_alive = 0;
        set_persistent_boot_state(PERSISTENT_STATE_FAILED);
        return -1;
    }
    console_log_stderr("persistent_php_boot: waiting for boot to complete...");
    mailbox_wait_boot(&g_mailbox);
    console_log_stderr("persistent_php_boot: done, result=%d", g_mailbox.code);
    return g_mailbox.code;
}

char *persistent_php_dispatch_ex(const ferro_dispatch_request *request, size_t *length)
{
    if (!persistent_initialized) {
        return canned_500("Not booted.", length);
    }
    ferro_dispatch_request copy = *request;
    if (!copy.method) copy.method = "GET";
    if (!copy.uri) copy.uri = "/";
    if (!copy.script_filename) copy.script_filename = "";
    if (t_serves_engine) {
        reply_text here = do_dispatch(&copy);
        if (length) {
            *length = here.length;
        }
        return here.text;
    }
    char *reply = NULL;
    if (mailbox_call(&g_mailbox, WORK_DISPATCH, NULL, &copy, &reply, length) != 0) {
        /* The engine ended since the check above. */
        reply = canned_500("Not booted.", length);
    }
    return reply;
}

char *persistent_php_artisan(const char *command)
{
    if (!persistent_initialized) {
        return strdup("Not booted.");
    }
    if (t_serves_engine) {
        return do_artisan(command ? command : "");
    }
    char *reply = NULL;
    if (mailbox_call(&g_mailbox, WORK_ARTISAN, command ? command : "", NULL, &reply, NULL) != 0) {
        return strdup("Not booted.");
    }
    return reply;
}

/* Answers a caller already inside its round trip while the mailbox closes. */
static void run_closing_command(int type) { run_command(type); }

void persistent_php_shutdown(void)
{
    if (!persistent_initialized) {
        return;
    }
    if (t_serves_engine) {
        do_shutdown();
        if (!persistent_initialized) {
            /* This thread leaves once the work that called this returns. */
            t_serves_engine = 0;
            mailbox_close(&g_mailbox, run_closing_command);
        }
        return;
    }
    char *reply = NULL;
    mailbox_call(&g_mailbox, WORK_SHUTDOWN, NULL, NULL, &reply, NULL);
    free(reply);
}

int persistent_php_is_booted(void) { return persistent_initialized; }

const char *persistent_php_boot_error(void)
{
    /* Borrowed: only the boot (on the caller's serial queue) replaces it. */
    return persistent_boot_error ? persistent_boot_error : "";
}

int wait_for_persistent_boot(int seconds)
{
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += seconds;
    pthread_mutex_lock(&g_persistent_boot_mutex);
    while (g_persistent_boot_state == PERSISTENT_STATE_BOOTING) {
        int rc = pthread_cond_timedwait(&g_persistent_boot_cond, &g_persistent_boot_mutex, &deadline);
        if (rc == ETIMEDOUT && g_persistent_boot_state == PERSISTENT_STATE_BOOTING) {
            pthread_mutex_unlock(&g_persistent_boot_mutex);
            return -1;
        }
    }
    int result = g_persistent_boot_state == PERSISTENT_STATE_BOOTED ? 0 : -2;
    pthread_mutex_unlock(&g_persistent_boot_mutex);
    return result;
}

void persistent_php_set_thread_host(const ferro_thread_host *host)
{
    static const ferro_thread_host none = {NULL, NULL, NULL};
    g_next_host = host ? *host : none;
}

void persistent_php_set_context_wait(int seconds) { g_context_wait_seconds = seconds < 0 ? 0 : seconds; }

void persistent_php_save_context(void) {}
void persistent_php_restore_context(void) {}
