/*
 * Connects PHP's engine to the host: it collects what PHP prints, guards the running of code, and
 * keeps environment overrides and request state per thread. Output comes in through the SAPI's
 * write hook, goes to the host's callback if one is set, and is appended to the calling thread's
 * buffer, from which the runners copy their answers. setup_persistent_sapi() prepares the module
 * description and has to come before an engine start. A secondary thread makes, uses and ends its
 * context itself; a process-wide count of these contexts lets the host wait until they are gone.
 */
#include "embed_layer.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_main.h>
#include <main/php_streams.h>
#include <main/php_variables.h>
#include <ext/standard/basic_functions.h>
#include <sapi/embed/php_embed.h>
#include <Zend/zend_gc.h>

#include "../../ext/ferrovane/php_ferrovane.h"
#include "console_log.h"

/* ---- per-thread output buffers ------------------------------------------ */

static pthread_key_t g_output_key;
static pthread_once_t g_output_key_once = PTHREAD_ONCE_INIT;
static php_output_callback g_output_callback = NULL;

static void free_thread_output_buffer(void *ptr)
{
    ThreadOutputBuffer *buffer = ptr;
    if (buffer) {
        free(buffer->data);
        free(buffer);
    }
}

static void make_output_key(void)
{
    pthread_key_create(&g_output_key, free_thread_output_buffer);
}

/* Made on a thread's first use. NULL means no memory for the struct; a struct whose data is NULL
   is also possible, and callers must check for both. */
ThreadOutputBuffer *get_thread_output_buffer(void)
{
    pthread_once(&g_output_key_once, make_output_key);
    ThreadOutputBuffer *buffer = pthread_getspecific(g_output_key);
    if (buffer) {
        return buffer;
    }
    buffer = calloc(1, sizeof *buffer);
    if (!buffer) {
        return NULL;
    }
    buffer->capacity = FERRO_OUTPUT_STEP;
    buffer->data = malloc(buffer->capacity);
    if (buffer->data) {
        buffer->data[0] = '\0';
    }
    pthread_setspecific(g_output_key, buffer);
    return buffer;
}

/* Also gives back a block that a large answer has grown, so a long-lived thread keeps only the
   start block between requests. */
void clear_output_buffer(void)
{
    ThreadOutputBuffer *buffer = get_thread_output_buffer();
    if (!buffer) {
        return;
    }
    buffer->length = 0;
    buffer->overflowed = 0;
    if (buffer->data && buffer->capacity == FERRO_OUTPUT_STEP) {
        /* Already the start block: keep it rather than map a new one. */
        buffer->data[0] = '\0';
        return;
    }
    free(buffer->data);
    buffer->capacity = FERRO_OUTPUT_STEP;
    /* May stay NULL after a failed allocation; the next append retries. */
    buffer->data = malloc(buffer->capacity);
    if (buffer->data) {
        buffer->data[0] = '\0';
    }
}

/* Appends a chunk whole or not at all; a dropped chunk leaves the overflowed mark, which stays
   until the next clear. */
void append_output(const char *bytes, size_t length)
{
    ThreadOutputBuffer *buffer = get_thread_output_buffer();
    if (!buffer || !buffer->data) {
        /* clear_output_buffer() resets the mark, so it is carried over the retry: an earlier loss
           must still be seen. */
        int overflowed = buffer ? buffer->overflowed : 0;
        clear_output_buffer();
        buffer = get_thread_output_buffer();
        if (!buffer || !buffer->data) {
            if (buffer) {
                buffer->overflowed = 1;
            }
            return;
        }
        buffer->overflowed = overflowed;
    }
    /* Counts the closing NUL: 10 bytes held and 5 new ones need 16. */
    size_t needed = buffer->length + length + 1;
    if (needed < length) { /* size_t wrap: cannot fit */
        buffer->overflowed = 1;
        return;
    }
    if (needed > buffer->capacity) {
        size_t missing = needed - buffer->capacity;
        /* Rounds up to whole steps: 1 missing byte takes one step, exactly one step's worth takes
           one, and a byte more takes two. */
        size_t steps = (missing + FERRO_OUTPUT_STEP - 1) / FERRO_OUTPUT_STEP;
        /* Compared as a number of steps still allowed, so the new capacity is not computed before
           the limit is checked. */
        if (steps > (FERRO_OUTPUT_CAP - buffer->capacity) / FERRO_OUTPUT_STEP) {
            /* Dropped whole; later chunks that fit are still appended. */
            buffer->overflowed = 1;
            return;
        }
        size_t capacity = buffer->capacity + steps * FERRO_OUTPUT_STEP;
        char *grown = realloc(buffer->data, capacity);
        if (!grown) {
            buffer->overflowed = 1;
            return;
        }
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    memcpy(buffer->data + buffer->length, bytes, length);
    buffer->length += length;
    buffer->data[buffer->length] = '\0';
}

/* Points into the live buffer: not to be freed, and no longer to be used after the next append or
   clear on this thread. */
char *get_collected_output(void)
{
    ThreadOutputBuffer *buffer = get_thread_output_buffer();
    return buffer ? buffer->data : NULL;
}

size_t get_collected_output_length(void)
{
    ThreadOutputBuffer *buffer = get_thread_output_buffer();
    return (buffer && buffer->data) ? buffer->length : 0;
}

int collected_output_overflowed(void)
{
    ThreadOutputBuffer *buffer = get_thread_output_buffer();
    return buffer ? buffer->overflowed : 0;
}

/* The caller owns the copy. It goes by the counted length, so NUL bytes in the output survive.
   With nothing collected it is an empty string, and it is NULL only when memory runs out. */
char *copy_collected_output(size_t *length)
{
    const char *data = get_collected_output();
    size_t n = data ? get_collected_output_length() : 0;
    char *copy = malloc(n + 1);
    if (copy) {
        if (n) {
            memcpy(copy, data, n);
        }
        copy[n] = '\0';
    }
    if (length) {
        *length = copy ? n : 0;
    }
    return copy;
}

size_t capture_php_output(const char *bytes, size_t length)
{
    if (length == 0) {
        return 0;
    }
    /* Pairs with the release store in override_embed_module_output(), as PHP threads may print
       while the host sets the callback. */
    php_output_callback callback = __atomic_load_n(&g_output_callback, __ATOMIC_ACQUIRE);
    if (callback) {
        /* The callback gets a NUL-terminated copy that is valid only during the call. If memory
           runs out the callback is skipped, but the text still goes to the buffer. */
        char *block = malloc(length + 1);
        if (block) {
            memcpy(block, bytes, length);
            block[length] = '\0';
            callback(block, length);
            free(block);
        }
    }
    append_output(bytes, length);
    /* Complete to the engine even when the buffer dropped it. */
    return length;
}

/* ---- the embed SAPI's module description ---------------------------------- */

/* Keeps no header: a response's headers are only what the request templates
 * print from the framework's response object. */
static int ios_header_handler(sapi_header_struct *header, sapi_header_op_enum op,
                              sapi_headers_struct *headers)
{
    (void)header;
    (void)op;
    (void)headers;
    /* The engine keeps a header only when the handler's result has SAPI_HEADER_ADD set; 0
       therefore drops it. */
    return 0;
}

static size_t capture_ub_write(const char *bytes, size_t length)
{
    return capture_php_output(bytes, length);
}

/* Starts the engine with the project's own extension loaded. */
static int ferro_embed_startup(sapi_module_struct *module)
{
    return php_module_startup(module, &ferrovane_module_entry);
}

php_output_callback override_embed_module_output(php_output_callback callback)
{
    __atomic_store_n(&g_output_callback, callback, __ATOMIC_RELEASE);
    php_embed_module.ub_write = capture_ub_write;
    return callback;
}

/* Called again by every secondary context while other threads run PHP:
 * fields that already hold their value are only read, never rewritten. */
#define SET_IF_DIFFERENT(field, value) \
    do {                               \
        if ((field) != (value)) {      \
            (field) = (value);         \
        }                              \
    } while (0)

void setup_persistent_sapi(void)
{
    SET_IF_DIFFERENT(php_embed_module.ub_write, capture_ub_write);
    SET_IF_DIFFERENT(php_embed_module.header_handler, ios_header_handler);
    SET_IF_DIFFERENT(php_embed_module.phpinfo_as_text, 1);
    SET_IF_DIFFERENT(php_embed_module.php_ini_ignore, 0);
    SET_IF_DIFFERENT(php_embed_module.startup, ferro_embed_startup);
}

void embed_install_header_handler(void)
{
    sapi_module.header_handler = ios_header_handler;
}

/* ---- guarded execution ----------------------------------------------------- */

/* After a bailout the engine leaves its cycle collector switched off (it
 * expects the request to end); a kept-booted runtime goes on, so turn it back
 * on or every later cycle leaks. */
static void recover_after_bailout(void)
{
    gc_protect(0);
}

/* zend_first_try drops any guard set further out, so this is for calls from outside running PHP
   code. A fatal error ends in the catch branch and gives -1. */
int embed_guarded_eval(const char *code, const char *script_name)
{
    /* Assigned again in the catch branch, because a plain local changed after setjmp() has no
       defined value once longjmp() returns there. */
    int result = -1;
    zend_first_try {
        /* Uncaught exceptions are reported (as PHP does for a script) and
         * cleared, so they do not leak into the next evaluation. */
        result = zend_eval_string_ex((char *)code, NULL, (char *)script_name, 1) == SUCCESS ? 0 : -1;
    } zend_catch {
        result = -1;
        recover_after_bailout();
    } zend_end_try();
    return result;
}

int embed_guarded_execute_file(const char *path)
{
    int result = -1;
    zend_file_handle handle;
    zend_stream_init_filename(&handle, path);
    zend_first_try {
        result = php_execute_script(&handle) ? 0 : -1;
    } zend_catch {
        result = -1;
        recover_after_bailout();
    } zend_end_try();
    zend_destroy_file_handle(&handle);
    return result;
}

/* ---- environment ----------------------------------------------------------- */

void embed_setenv(const char *name, const char *value)
{
    /* The engine's lock is there only once the engine has started; before that, variables are set
       without it. The answer is kept so that lock and unlock stay a pair even if the engine's
       state changes in between. */
    int locked = php_get_module_initialized();
    if (locked) {
        tsrm_env_lock();
    }
    setenv(name, value, 1);
    if (locked) {
        tsrm_env_unlock();
    }
}

void embed_unsetenv(const char *name)
{
    int locked = php_get_module_initialized();
    if (locked) {
        tsrm_env_lock();
    }
    unsetenv(name);
    if (locked) {
        tsrm_env_unlock();
    }
}

/* ---- classic runner's POST body ------------------------------------------- */

void initialize_php_with_request(const char *body, const char *method, const char *uri)
{
    (void)uri;
    if (!method || strcmp(method, "POST") != 0) {
        return;
    }
    size_t length = body ? strlen(body) : 0;
    php_stream *stream = php_stream_memory_create(TEMP_STREAM_DEFAULT);
    if (!stream) {
        return;
    }
    if (length) {
        php_stream_write(stream, body, length);
    }
    php_stream_seek(stream, 0, SEEK_SET);
    /* The old body is closed only once its replacement exists, so a failed stream creation leaves
       the request unchanged. */
    if (SG(request_info).request_body) {
        php_stream_close(SG(request_info).request_body);
    }
    SG(request_info).request_body = stream;
    SG(request_info).request_method = "POST";
    SG(request_info).content_type = "application/x-www-form-urlencoded";
    SG(request_info).content_length = (zend_long)length;
}

/* ---- per-context environment overrides --------------------------------------- */

/* PHP's own putenv() changes the one process environment that every PHP
 * thread reads, and at the end of each context's request it restores values
 * another context may have replaced or freed (a crash seen under ASan).
 * putenv() and getenv() are therefore replaced with versions that keep what a
 * context sets to itself, over the real environment, which only the host
 * writes (under the engine's environment lock). */

typedef struct env_override {
    char *key;
    char *value; /* NULL: unset in this context */
} env_override;

static __thread env_override *t_env = NULL;
static __thread size_t t_env_count = 0;

/* Compares by length because the key may be the front of a longer text, such as the A of A=b. The
   result points into the array and holds until the next putenv() adds an entry. */
static env_override *find_override(const char *key, size_t key_len)
{
    for (size_t i = 0; i < t_env_count; ++i) {
        if (strlen(t_env[i].key) == key_len && memcmp(t_env[i].key, key, key_len) == 0) {
            return &t_env[i];
        }
    }
    return NULL;
}

static void clear_env_overrides(void)
{
    for (size_t i = 0; i < t_env_count; ++i) {
        free(t_env[i].key);
        free(t_env[i].value);
    }
    free(t_env);
    t_env = NULL;
    t_env_count = 0;
}

static ZEND_FUNCTION(ferro_putenv)
{
    char *setting;
    size_t setting_len;
    ZEND_PARSE_PARAMETERS_START(1, 1)
        Z_PARAM_STRING(setting, setting_len)
    ZEND_PARSE_PARAMETERS_END();
    if (setting_len == 0 || setting[0] == '=') {
        zend_argument_value_error(1, "must have a valid syntax");
        RETURN_THROWS();
    }
    /* A=b=c splits at the first equals sign into A and b=c. A= sets an empty value, while A
       without a sign gives NULL and marks the variable as unset here. */
    const char *eq = memchr(setting, '=', setting_len);
    size_t key_len = eq ? (size_t)(eq - setting) : setting_len;
    char *value = eq ? strndup(eq + 1, setting_len - key_len - 1) : NULL;
    if (eq && !value) {
        RETURN_FALSE;
    }
    env_override *slot = find_override(setting, key_len);
    if (!slot) {
        env_override *grown = realloc(t_env, (t_env_count + 1) * sizeof *grown);
        char *key = strndup(setting, key_len);
        if (!grown || !key) {
            /* realloc() may have moved the array already, so its new address is kept even when the
               key could not be copied; the count stays the same. */
            if (grown) {
                t_env = grown;
            }
            free(key);
            free(value);
            RETURN_FALSE;
        }
        t_env = grown;
        slot = &t_env[t_env_count++];
        slot->key = key;
        slot->value = NULL;
    }
    free(slot->value);
    slot->value = value;
    RETURN_TRUE;
}

static ZEND_FUNCTION(ferro_getenv)
{
    char *name = NULL;
    size_t name_len = 0;
    bool local_only = 0;
    ZEND_PARSE_PARAMETERS_START(0, 2)
        Z_PARAM_OPTIONAL
        Z_PARAM_STRING_OR_NULL(name, name_len)
        Z_PARAM_BOOL(local_only)
    ZEND_PARSE_PARAMETERS_END();
    (void)local_only;
    /* Without a name, the real environment comes first and the overrides go on top. A variable
       marked as unset here is taken out of the list. */
    if (!name) {
        array_init(return_value);
        php_load_environment_variables(return_value); /* takes the lock itself */
        for (size_t i = 0; i < t_env_count; ++i) {
            if (t_env[i].value) {
                add_assoc_string(return_value, t_env[i].key, t_env[i].value);
            } else {
                zend_hash_str_del(Z_ARRVAL_P(return_value), t_env[i].key, strlen(t_env[i].key));
            }
        }
        return;
    }
    /* An override decides even when it means unset: the answer is then false and the real
       environment is not asked. */
    env_override *slot = find_override(name, name_len);
    if (slot) {
        if (slot->value) {
            RETURN_STRING(slot->value);
        }
        RETURN_FALSE;
    }
    zend_string *value = php_getenv(name, name_len); /* takes the lock itself */
    if (value) {
        RETURN_STR(value);
    }
    RETURN_FALSE;
}

/* Only the handlers change, so PHP code still calls putenv() and getenv() under their usual names
   and parameters. A function missing from the table is skipped. */
void embed_install_env_overrides(void)
{
    zend_function *f = zend_hash_str_find_ptr(CG(function_table), "putenv", sizeof "putenv" - 1);
    /* The function records are shared by every context's function table. */
    if (f && f->type == ZEND_INTERNAL_FUNCTION) {
        SET_IF_DIFFERENT(f->internal_function.handler, ZEND_FN(ferro_putenv));
    }
    f = zend_hash_str_find_ptr(CG(function_table), "getenv", sizeof "getenv" - 1);
    if (f && f->type == ZEND_INTERNAL_FUNCTION) {
        SET_IF_DIFFERENT(f->internal_function.handler, ZEND_FN(ferro_getenv));
    }
}

void embed_release_env_overrides(void)
{
    clear_env_overrides();
}

/* ---- per-request engine state -------------------------------------------------- */

static __thread char *t_request_method = NULL;
static __thread char *t_request_uri = NULL;

static void replace_copy(char **slot, const char *value)
{
    char *copy = strdup(value ? value : "");
    free(*slot);
    *slot = copy;
}

void embed_reset_request(const char *method, const char *uri, const char *body, size_t body_length,
                         const char *content_type)
{
    /* These marks are left from the previous request: without the reset, PHP would take the
       headers as sent and the body as already read. */
    SG(headers_sent) = 0;
    SG(post_read) = 0;
    SG(read_post_bytes) = 0;
    replace_copy(&t_request_method, method);
    replace_copy(&t_request_uri, uri);
    /* The engine stores just the pointers, so they refer to this thread's copies, which last until
       the next request or the context's end. */
    SG(request_info).request_method = t_request_method;
    SG(request_info).request_uri = t_request_uri;
    SG(request_info).proto_num = 1001;
    /* Cleaning frees the previous request's headers before the list is set up again; the init
       alone would lose them. */
    zend_llist_clean(&SG(sapi_headers).headers);
    zend_llist_init(&SG(sapi_headers).headers, sizeof(sapi_header_struct),
                    (void (*)(void *))sapi_free_header, 0);
    SG(sapi_headers).http_response_code = 200;

    if (SG(request_info).request_body) {
        php_stream_close(SG(request_info).request_body);
        SG(request_info).request_body = NULL;
    }
    if (body && body_length > 0) {
        php_stream *stream = php_stream_memory_create(TEMP_STREAM_DEFAULT);
        if (stream) {
            php_stream_write(stream, body, body_length);
            php_stream_seek(stream, 0, SEEK_SET);
            SG(request_info).request_body = stream;
        }
        SG(request_info).content_length = (zend_long)body_length;
        /* Any type that contains json counts, such as application/vnd.api+json; a missing or other
           type is taken as a form. */
        SG(request_info).content_type = (content_type && strstr(content_type, "json"))
                                            ? "application/json"
                                            : "application/x-www-form-urlencoded";
    } else {
        SG(request_info).content_length = 0;
    }
}

void embed_release_request_copies(void)
{
    free(t_request_method);
    free(t_request_uri);
    t_request_method = NULL;
    t_request_uri = NULL;
}

/* ---- engine contexts on secondary threads ---------------------------------- */

static pthread_mutex_t g_contexts_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_contexts_cond = PTHREAD_COND_INITIALIZER;
static int g_live_contexts = 0;

static void count_context(int delta)
{
    pthread_mutex_lock(&g_contexts_mutex);
    g_live_contexts += delta;
    /* Sent while the mutex is held, so a waiter cannot miss a change between its test and its
       wait. */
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

/* Returns how many contexts are left: 0 when all have ended, more when the time ran out first.
   With 0 seconds it looks once and does not wait. */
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
        /* Keeps tv_nsec below one second: 950000000 + 100000000 becomes one second more and
           50000000. */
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

/* Runs on the thread that will own the context. On failure it has released the context itself and
   not counted it, so the caller must not call the shutdown. */
static int context_init(const char *prefix)
{
    console_log_stderr("%s: allocating TSRM context", prefix);
    /* Comes first, because SG, CG and the like refer to the calling thread's context, which this
       call makes. */
    ts_resource_ex(0, NULL);
    setup_persistent_sapi();
    /* What the SAPI's start-up hook does once the engine runs (an empty
     * request, SAPI activation), without flipping the engine's process-wide
     * "during module start-up" flag that labels every later warning. */
    sapi_initialize_empty_request();
    sapi_activate();
    if (php_request_startup() == FAILURE) {
        console_log_stderr("%s: request startup FAILED", prefix);
        ts_free_thread();
        return -1;
    }
    embed_install_env_overrides();
    count_context(1);
    console_log_stderr("%s: TSRM context ready", prefix);
    return 0;
}

/* Request shutdown can still run PHP code that calls getenv(), so the overrides go after it. The
   count drops only once the context and its copies are released, so a waiter that sees 0 knows
   that these threads are done with the engine. */
static void context_shutdown(const char *prefix)
{
    console_log_stderr("%s: cleaning up TSRM context", prefix);
    php_request_shutdown(NULL);
    ts_free_thread();
    embed_release_request_copies();
    embed_release_env_overrides();
    count_context(-1);
    console_log_stderr("%s: TSRM context freed", prefix);
}

/* The two pairs differ only in the prefix of their log lines. */
int worker_embed_init(void) { return context_init("WORKER"); }
void worker_embed_shutdown(void) { context_shutdown("WORKER"); }
int ephemeral_embed_init(void) { return context_init("EPHEMERAL"); }
void ephemeral_embed_shutdown(void) { context_shutdown("EPHEMERAL"); }
