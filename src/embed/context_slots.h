/*
 * Secondary PHP runtimes, each with an engine context of its own inside the
 * engine that the persistent runtime started: the queue worker, the
 * ephemeral console runtime, four asynchronous slots and four web-view slots.
 * Every boot first waits (10 s) for the persistent boot. Each runtime has a
 * one-command mailbox (mailbox.h); callers use one runtime from one thread at
 * a time.
 */
#ifndef FERROVANE_CONTEXT_SLOTS_H
#define FERROVANE_CONTEXT_SLOTS_H

#include <stddef.h>

#include "persistent_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FERRO_SLOT_COUNT 4

/* Queue worker: 0, -1 (thread or context failed) or -4 (persistent runtime
 * not booted). */
int worker_php_boot(const char *bootstrap_path);
char *worker_php_artisan(const char *command);
void worker_php_shutdown(void);
int worker_php_is_booted(void);

/* The same runtime on a thread of user-initiated priority, for one-off
 * console commands beside the queue worker. It is part of the layer's
 * exported C interface for host code; this program itself has no caller
 * (its one-off commands go through the persistent runtime). */
int ephemeral_php_boot(const char *bootstrap_path);
char *ephemeral_php_artisan(const char *command);
void ephemeral_php_shutdown(void);
int ephemeral_php_is_booted(void);

/* Asynchronous slots: boot returns the slot 0..3, or -1 (thread), -2 (no
 * free slot), -3 (the slot's engine context failed), -4 (persistent runtime
 * not booted). run never returns NULL. */
int async_php_boot(const char *bootstrap_path);
char *async_php_run(int handle, const char *task_id);
void async_php_stop(int handle);

/* Web-view slots: the codes of async_php_boot. */
int webview_php_start(const char *bootstrap_path);
char *webview_php_request(int handle, const char *method, const char *uri, const char *cookie, const char *body,
                          const char *content_type, const char *script_filename);
/* The same with a body that may hold NUL bytes; *length gets the reply size. */
char *webview_php_request_ex(int handle, const ferro_dispatch_request *request, size_t *length);
void webview_php_stop(int handle);
char *webview_escape_php(const char *text);

#ifdef __cplusplus
}
#endif

#endif
