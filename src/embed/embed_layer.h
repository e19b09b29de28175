/*
 * The C layer that hosts the embedded PHP engine: capture of everything PHP
 * prints (per thread, plus one optional process-wide callback), the header
 * handler, guarded execution, engine contexts on secondary threads,
 * environment writes and the classic runner's POST body.
 *
 * Strings returned to callers are heap copies (malloc) that the caller frees,
 * except get_collected_output(), which is borrowed.
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_EMBED_LAYER_H
#define FERROVANE_EMBED_LAYER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Growth step and hard cap of a thread's output buffer. */
#define FERRO_OUTPUT_STEP ((size_t)262144)
#define FERRO_OUTPUT_CAP ((size_t)16777216)

typedef struct ThreadOutputBuffer {
    char *data;      /* captured bytes, always followed by a NUL byte */
    size_t length;   /* captured bytes held */
    size_t capacity; /* size of the data block */
    /* Set when a chunk was dropped (cap reached or allocation failed) since
     * the last clear, so a caller never mistakes a cut reply for a whole one. */
    int overflowed;
} ThreadOutputBuffer;

/* The process-wide output callback. It receives a NUL-terminated copy of each
 * chunk, borrowed for the call; the length lets it keep bytes past a NUL. */
typedef void (*php_output_callback)(const char *chunk, size_t length);

/* The SAPI's unbuffered write: callback, then the calling thread's buffer.
 * Returns length (0 for an empty write). */
size_t capture_php_output(const char *bytes, size_t length);

/* Stores the callback and makes capture_php_output the SAPI's write.
 * Returns the callback. */
php_output_callback override_embed_module_output(php_output_callback callback);

/* Puts the layer's settings into the embed SAPI's module description. */
void setup_persistent_sapi(void);

ThreadOutputBuffer *get_thread_output_buffer(void);
void append_output(const char *bytes, size_t length);
void clear_output_buffer(void);

/* The calling thread's captured bytes, borrowed; NULL when there are none. */
char *get_collected_output(void);
/* Number of bytes get_collected_output() holds (NUL bytes included). */
size_t get_collected_output_length(void);
/* 1 when a chunk was dropped since the last clear. */
int collected_output_overflowed(void);
/* A heap copy of every captured byte plus a terminating NUL ("" when there is
 * nothing); *length (if given) receives the byte count. NULL only when memory
 * runs out. */
char *copy_collected_output(size_t *length);

/* Classic runner: puts a POST body into the engine's request. */
void initialize_php_with_request(const char *body, const char *method, const char *uri);

/* Engine contexts on a thread other than the one that started the engine.
 * The engine must be started; callers wait for the persistent boot first.
 * init returns 0 or -1. */
int worker_embed_init(void);
void worker_embed_shutdown(void);
int ephemeral_embed_init(void);
void ephemeral_embed_shutdown(void);

/* Guarded execution: a fatal PHP error ends only this piece of code.
 * Return 0 when the code ran to its end, -1 when it bailed out (fatal error,
 * exit handled by the engine's guard) or could not be compiled/opened. */
int embed_guarded_eval(const char *code, const char *script_name);
int embed_guarded_execute_file(const char *path);

/* Environment writes: made under the engine's environment lock while the
 * engine is started, since PHP threads read the environment concurrently. */
void embed_setenv(const char *name, const char *value);
void embed_unsetenv(const char *name);

/* Resets the engine's request state of the calling thread for one request:
 * headers not sent, no POST data read, method and URI (the thread keeps its
 * own copies), HTTP/1.1, no response headers, status 200, and the body as a
 * fresh in-memory php://input stream (content type "application/json" when
 * content_type contains "json", else urlencoded). */
void embed_reset_request(const char *method, const char *uri, const char *body, size_t body_length,
                         const char *content_type);
/* Frees the calling thread's method and URI copies (after its context ends). */
void embed_release_request_copies(void);

/* Secondary contexts alive now (started by *_embed_init, not yet ended). The
 * engine must not be shut down while any is alive. */
int embed_live_contexts(void);
/* Waits until no secondary context is alive, at most 'seconds'; returns the
 * number still alive. */
int embed_wait_for_no_contexts(int seconds);

/* Replaces PHP's putenv() and getenv() in the calling thread's context with
 * versions that keep what PHP code sets to that context alone (over the real
 * environment); release drops them when the context ends. */
void embed_install_env_overrides(void);
void embed_release_env_overrides(void);

/* Makes the engine's live SAPI description keep no header. */
void embed_install_header_handler(void);

#ifdef __cplusplus
}
#endif

#endif
