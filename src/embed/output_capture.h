/*
 * Capture of everything PHP prints: one buffer per thread, plus one optional
 * process-wide callback that sees every chunk first.
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_OUTPUT_CAPTURE_H
#define FERROVANE_OUTPUT_CAPTURE_H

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

#ifdef __cplusplus
}
#endif

#endif
