/*
 * Engine contexts on a thread other than the one that started the engine,
 * and the count of those alive (the engine must outlive them all).
 *
 * This header includes no PHP header, so C++ code can use it directly.
 */
#ifndef FERROVANE_ENGINE_CONTEXTS_H
#define FERROVANE_ENGINE_CONTEXTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The engine must be started; callers wait for the persistent boot first.
 * init returns 0 or -1. The two pairs differ only in their log prefix: the
 * worker's for the queue worker, the ephemeral one for every other
 * secondary context (the ephemeral console runtime, the asynchronous and
 * the web-view slots). */
int worker_embed_init(void);
void worker_embed_shutdown(void);
int ephemeral_embed_init(void);
void ephemeral_embed_shutdown(void);

/* Secondary contexts alive now (started by *_embed_init, not yet ended). The
 * engine must not be shut down while any is alive. */
int embed_live_contexts(void);
/* The persistent runtime's thread: the engine takes contexts (once booted),
 * and no longer does when none is alive (0 returned; the engine may end) or
 * how many are (it must not end). A context's init is refused while closed. */
void embed_open_contexts(void);
int embed_close_contexts(void);
/* Waits until no secondary context is alive, at most 'seconds'; returns the
 * number still alive. */
int embed_wait_for_no_contexts(int seconds);

/* On a PHP thread whose engine or context has just ended, before it tells
 * its caller: frees the thread's TLS-library state (error queue, random
 * generators). The thread is detached, and left to its own exit that state
 * can still be held when the process has begun to end. */
void embed_thread_ended(void);

#ifdef __cplusplus
}
#endif

#endif
