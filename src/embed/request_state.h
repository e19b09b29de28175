/*
 * The engine's request state of the calling thread: the classic runner's
 * POST body, and the reset before each request of a kept-booted context.
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_REQUEST_STATE_H
#define FERROVANE_REQUEST_STATE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Classic runner: puts a POST body into the engine's request. */
void initialize_php_with_request(const char *body, const char *method, const char *uri);
/* The same for a body of bytes (NUL bytes included): php://input holds all
 * body_length of them. */
void initialize_php_with_request_bytes(const char *body, size_t body_length, const char *method, const char *uri);

/* Resets the engine's request state of the calling thread for one request:
 * headers not sent, no POST data read, method and URI (the thread keeps its
 * own copies), HTTP/1.1, no response headers, status 200, and the body as a
 * fresh in-memory php://input stream (content type "application/json" when
 * content_type contains "json", else urlencoded). */
void embed_reset_request(const char *method, const char *uri, const char *body, size_t body_length,
                         const char *content_type);
/* Frees the calling thread's method and URI copies (after its context ends). */
void embed_release_request_copies(void);

#ifdef __cplusplus
}
#endif

#endif
