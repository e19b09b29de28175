#include "persistent_thread.h"

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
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
#include "embed_layer.h"
#include "dispatch_template.h"
#include "php_text.h"

enum { WORK_DISPATCH = 0, WORK_ARTISAN = 1, WORK_SHUTDOWN = 2 };

/* How long a shutdown waits for secondary contexts to end. */
static int g_context_wait_seconds = 30;
static volatile int persistent_initialized = 0;
static volatile int worker_thread_alive = 0;
static int g_persistent_boot_state = PERSISTENT_STATE_IDLE;
static pthread_mutex_t g_persistent_boot_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_persistent_boot_cond = PTHREAD_COND_INITIALIZER;
static char *persistent_boot_error = NULL;

static sem_t php_work_sem;
static sem_t php_done_sem;
static int g_sems_ready = 0;
static int php_work_type = -1;
static const ferro_dispatch_request *php_work_dispatch_params = NULL;
static const char *php_work_str_arg = NULL;
static char *php_work_str_result = NULL;
static size_t php_work_result_length = 0;
static int php_work_int_result = 0;


static char *heap_copy(const char *text)
{
    return strdup(text);
}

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

static void submit_and_wait(void)
{
    sem_post(&php_work_sem);
    while (sem_wait(&php_done_sem) != 0 && errno == EINTR) {
    }
}

static void end_engine_with_signals_blocked(void)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    php_embed_shutdown();
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
}

/* ---- dispatch ---------------------------------------------------------------- */

static void do_dispatch(const ferro_dispatch_request *req)
{
    if (!persistent_initialized) {
        php_work_str_result = canned_500("Persistent runtime not initialized.", &php_work_result_length);
        return;
    }
    clear_output_buffer();
    embed_reset_request(req->method, req->uri, req->body, req->body_length, req->content_type);
    char *code = ensure_dispatch_function() == 0 ? build_dispatch_template(req, DISPATCH_PERSISTENT) : NULL;
    if (!code) {
        php_work_str_result = canned_500("Failed to build the dispatch.", &php_work_result_length);
    } else {
        embed_guarded_eval(code, "persistent_dispatch");
        free(code);
        if (collected_output_overflowed()) {
            /* A cut answer must not pass for a whole one. */
            php_work_str_result = canned_500("Response exceeds the 16 MiB output limit.", &php_work_result_length);
        } else {
            php_work_str_result = copy_collected_output(&php_work_result_length);
        }
    }
    clear_output_buffer();
}

/* ---- artisan and shutdown --------------------------------------------------- */

static void do_artisan(const char *command)
{
    if (!persistent_initialized) {
        php_work_str_result = heap_copy("Persistent runtime not initialized.");
        php_work_result_length = php_work_str_result ? strlen(php_work_str_result) : 0;
        return;
    }
    clear_output_buffer();
    php_text code;
    php_text_init(&code);
    /* Console mode is this run's own: a $_SERVER value, not an environment
     * variable that every other PHP thread would see meanwhile. */
    php_text_append_str(&code,
                        "$__ferro_self = $_SERVER['PHP_SELF'] ?? null;\n"
                        "$_SERVER['APP_RUNNING_IN_CONSOLE'] = 'true';\n"
                        "$_SERVER['PHP_SELF'] = 'artisan.php';\n"
                        "try { echo \\Ferro\\Mobile\\Runtime::artisan(");
    php_text_literal_str(&code, command);
    php_text_append_str(&code,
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
    php_work_str_result = copy_collected_output(&php_work_result_length);
    clear_output_buffer();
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
    if (alive > 0) {
        console_log_stderr(
            "persistent_php_shutdown: %d secondary context(s) still alive, shutdown refused; the engine stays up", alive);
        return;
    }
    clear_output_buffer();
    embed_guarded_eval("\\Ferro\\Mobile\\Runtime::shutdown();", "persistent_shutdown");
    clear_output_buffer();
    /* The engine closes its request-body stream itself on shutdown. */
    end_engine_with_signals_blocked();
    embed_release_request_copies();
    embed_release_env_overrides();
    persistent_initialized = 0;
    worker_thread_alive = 0;
    set_persistent_boot_state(PERSISTENT_STATE_IDLE);
}

/* ---- the PHP thread ---------------------------------------------------------- */

static void *php_worker_main(void *arg)
{
    char *bootstrap_path = arg;
    console_log_stderr("PHP-WORKER: thread started tid=%p, booting PHP...", (void *)pthread_self());
    clear_output_buffer();

    setup_persistent_sapi();
    if (php_embed_init(0, NULL) != SUCCESS) {
        console_log_stderr("PHP-WORKER: php_embed_init FAILED");
        php_work_int_result = -1;
        worker_thread_alive = 0;
        set_persistent_boot_state(PERSISTENT_STATE_FAILED);
        free(bootstrap_path);
        sem_post(&php_done_sem);
        return NULL;
    }
    console_log_stderr("PHP-WORKER: php_embed_init SUCCESS");
    embed_install_header_handler();
    embed_install_env_overrides();

    zend_first_try {
        zend_activate_modules();
    } zend_end_try();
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
        php_work_int_result = 0;
        free(boot_output);
        pthread_mutex_lock(&g_persistent_boot_mutex);
        free(persistent_boot_error);
        persistent_boot_error = NULL;
        pthread_mutex_unlock(&g_persistent_boot_mutex);
        console_log_stderr("PHP-WORKER: bootstrap complete, Runtime::isBooted() confirmed");
        set_persistent_boot_state(PERSISTENT_STATE_BOOTED);
        sem_post(&php_done_sem);
    } else {
        pthread_mutex_lock(&g_persistent_boot_mutex);
        free(persistent_boot_error);
        persistent_boot_error = boot_output;
        pthread_mutex_unlock(&g_persistent_boot_mutex);
        console_log_stderr("PHP-WORKER: bootstrap ran but Runtime::isBooted() is false, shutting down");
        persistent_initialized = 0;
        php_work_int_result = -2;
        end_engine_with_signals_blocked();
        embed_release_env_overrides();
        worker_thread_alive = 0;
        set_persistent_boot_state(PERSISTENT_STATE_FAILED);
        sem_post(&php_done_sem);
        return NULL;
    }

    for (;;) {
        while (sem_wait(&php_work_sem) != 0 && errno == EINTR) {
        }
        int type = php_work_type;
        if (type == WORK_DISPATCH) {
            do_dispatch(php_work_dispatch_params);
        } else if (type == WORK_ARTISAN) {
            do_artisan(php_work_str_arg);
        } else if (type == WORK_SHUTDOWN) {
            do_shutdown();
        }
        int ended = type == WORK_SHUTDOWN && !persistent_initialized;
        sem_post(&php_done_sem);
        if (ended) {
            break;
        }
    }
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
    if (g_sems_ready) {
        sem_destroy(&php_work_sem);
        sem_destroy(&php_done_sem);
    }
    sem_init(&php_work_sem, 0, 0);
    sem_init(&php_done_sem, 0, 0);
    g_sems_ready = 1;
    set_persistent_boot_state(PERSISTENT_STATE_BOOTING);

    worker_thread_alive = 1;
    char *path = strdup(bootstrap_path ? bootstrap_path : "");
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 8388608);
    pthread_t thread;
    int rc = path ? pthread_create(&thread, &attr, php_worker_main, path) : ENOMEM;
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        console_log_stderr("persistent_php_boot: pthread_create FAILED: %d", rc);
        free(path);
        worker_thread_alive = 0;
        set_persistent_boot_state(PERSISTENT_STATE_FAILED);
        return -1;
    }
    console_log_stderr("persistent_php_boot: waiting for boot to complete...");
    while (sem_wait(&php_done_sem) != 0 && errno == EINTR) {
    }
    console_log_stderr("persistent_php_boot: done, result=%d", php_work_int_result);
    return php_work_int_result;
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
    php_work_type = WORK_DISPATCH;
    php_work_dispatch_params = &copy;
    php_work_str_result = NULL;
    php_work_result_length = 0;
    submit_and_wait();
    php_work_dispatch_params = NULL;
    char *reply = php_work_str_result;
    if (length) {
        *length = reply ? php_work_result_length : 0;
    }
    php_work_str_result = NULL;
    return reply;
}

char *persistent_php_dispatch(const char *method, const char *uri, const char *body,
                              const char *script_filename, const char *cookie,
                              const char *content_type)
{
    ferro_dispatch_request request = {
        .method = method,
        .uri = uri,
        .body = body,
        .body_length = body ? strlen(body) : 0,
        .script_filename = script_filename,
        .cookie = cookie,
        .content_type = content_type,
        .headers = NULL,
        .header_count = 0,
    };
    return persistent_php_dispatch_ex(&request, NULL);
}

char *persistent_php_artisan(const char *command)
{
    if (!persistent_initialized) {
        return heap_copy("Not booted.");
    }
    php_work_type = WORK_ARTISAN;
    php_work_str_arg = command ? command : "";
    php_work_str_result = NULL;
    submit_and_wait();
    char *reply = php_work_str_result;
    php_work_str_result = NULL;
    return reply;
}

void persistent_php_shutdown(void)
{
    if (!persistent_initialized) {
        return;
    }
    php_work_type = WORK_SHUTDOWN;
    submit_and_wait();
}

int persistent_php_is_booted(void)
{
    return persistent_initialized;
}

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

void persistent_php_set_context_wait(int seconds)
{
    g_context_wait_seconds = seconds < 0 ? 0 : seconds;
}

void persistent_php_save_context(void) {}
void persistent_php_restore_context(void) {}
