/*
 * Collects what PHP prints in a heap buffer private to each thread, kept under a pthread key whose
 * destructor frees it when the thread exits. A write enters at capture_php_output, goes to the
 * shared callback if one is set, then is appended to the calling thread's buffer, which grows in
 * fixed steps up to a cap. A chunk that does not fit is dropped and flagged until the next clear.
 * Output must be read on the thread that printed it, before that clear.
 */
#include "output_capture.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include <sapi/embed/php_embed.h>

static pthread_key_t g_output_key;
static pthread_once_t g_output_key_once = PTHREAD_ONCE_INIT;
/* Set by the host thread, read by every PHP thread on each write; null
 * until set (static storage starts zeroed: clang takes no NULL initialiser
 * for an atomic pointer). */
static _Atomic(php_output_callback) g_output_callback;

static void free_thread_output_buffer(void *ptr)
{
    ThreadOutputBuffer *buffer = ptr;
    if (buffer) {
        free(buffer->data);
        free(buffer);
    }
}

static void make_output_key(void) { pthread_key_create(&g_output_key, free_thread_output_buffer); }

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
    /* Without a block the buffer is still registered, and readers then report no output. */
    if (buffer->data) {
        buffer->data[0] = '\0';
    }
    pthread_setspecific(g_output_key, buffer);
    return buffer;
}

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

void append_output(const char *bytes, size_t length)
{
    ThreadOutputBuffer *buffer = get_thread_output_buffer();
    if (!buffer || !buffer->data) {
        /* The clear below retries the allocation but also resets the flag, so an earlier drop is
           remembered here and put back. */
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
    size_t needed = buffer->length + length + 1;
    if (needed < length) { /* size_t wrap: cannot fit */
        buffer->overflowed = 1;
        return;
    }
    if (needed > buffer->capacity) {
        /* Rounds the shortfall up to whole steps: with 262000 bytes held in the first 262144-byte
           block, a 1000-byte chunk needs 263001, is 857 short, and adds one step. */
        size_t missing = needed - buffer->capacity;
        size_t steps = (missing + FERRO_OUTPUT_STEP - 1) / FERRO_OUTPUT_STEP;
        /* The cap is 64 steps, so a first-step buffer can gain 63; the terminating NUL counts
           towards it. */
        if (steps > (FERRO_OUTPUT_CAP - buffer->capacity) / FERRO_OUTPUT_STEP) {
            /* Dropped whole; later chunks that fit are still appended. */
            buffer->overflowed = 1;
            return;
        }
        size_t capacity = buffer->capacity + steps * FERRO_OUTPUT_STEP;
        /* A failed realloc leaves the old block valid, so what was captured before stays readable. */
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

char *get_collected_output(void)
{
    /* The next append may move this block and a clear may free it, so the pointer must not be kept
       across either. */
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
    php_output_callback callback = atomic_load_explicit(&g_output_callback, memory_order_acquire);
    if (callback) {
        /* The callback is promised a NUL after the chunk, which the engine's bytes may lack. If
           this copy fails, the callback misses the chunk but the buffer still gets it. */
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

php_output_callback override_embed_module_output(php_output_callback callback)
{
    /* Pairs with the acquire load in capture_php_output; a null callback leaves only the
       buffering. */
    atomic_store_explicit(&g_output_callback, callback, memory_order_release);
    php_embed_module.ub_write = capture_php_output;
    return callback;
}
