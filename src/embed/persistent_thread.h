/*
 * The persistent PHP runtime: one engine started on a dedicated thread with
 * the app's framework booted once, serving a one-command mailbox (dispatch,
 * artisan, shutdown; mailbox.h). Callers serialise every mailbox call (the
 * runtime object's serial queue); the boot state is shared with the other
 * runtimes.
 */
#ifndef FERROVANE_PERSISTENT_THREAD_H
#define FERROVANE_PERSISTENT_THREAD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PERSISTENT_STATE_IDLE = 0,
    PERSISTENT_STATE_BOOTING = 1,
    PERSISTENT_STATE_BOOTED = 2,
    PERSISTENT_STATE_FAILED = 3,
};

typedef struct ferro_header {
    const char *name;
    const char *value;
} ferro_header;

/* One request for the dispatch template. Texts are lent for the call. */
typedef struct ferro_dispatch_request {
    const char *method;
    const char *uri;             /* path with its query (/path?a=b) */
    const char *body;            /* may be NULL */
    size_t body_length;          /* bytes of body (a body may hold NUL bytes) */
    const char *script_filename; /* the front controller */
    const char *cookie;          /* Cookie header value, or "" / NULL */
    const char *content_type;    /* Content-Type header value, or "" / NULL */
    const ferro_header *headers; /* become $_SERVER['HTTP_<NAME>'] */
    size_t header_count;
} ferro_dispatch_request;

/* 0 booted (or already), -1 engine or thread failed, -2 app not booted,
 * -3 the previous PHP thread is still alive. Blocks until the boot ends. */
int persistent_php_boot(const char *bootstrap_path);

/* Raw HTTP response text (heap, caller frees) for one request, whose body
 * may hold NUL bytes; *length (if given) receives the reply's byte count.
 * NULL only when memory runs out. */
char *persistent_php_dispatch_ex(const ferro_dispatch_request *request, size_t *length);

char *persistent_php_artisan(const char *command);
void persistent_php_shutdown(void);
int persistent_php_is_booted(void);
/* What the bootstrap printed in the last failed boot; borrowed, "" if none. */
const char *persistent_php_boot_error(void);
/* 0 booted, -1 still booting at the deadline, -2 idle or failed. */
int wait_for_persistent_boot(int seconds);
int persistent_php_boot_state(void);

/* What the persistent PHP thread serves between mailbox commands: its
 * caller's own work queue, so that work posted there runs on the PHP thread
 * itself and the entry points it calls run at once, without a second hop.
 * serve runs queued work on the calling thread until leave() answers
 * nonzero (asking it whenever woken and after each item); wake makes it ask
 * again. The entry points still work from any other thread. */
typedef struct ferro_thread_host {
    void (*serve)(void *context, int (*leave)(void));
    void (*wake)(void *context);
    void *context;
} ferro_thread_host;

/* Taken by the next boot (NULL: none); the host must outlive the engine. */
void persistent_php_set_thread_host(const ferro_thread_host *host);

/* A shutdown waits this long (default 30 s) for secondary contexts (worker,
 * pools, web-view slots) to end; while any is alive it refuses to end the
 * engine and the runtime stays booted. */
void persistent_php_set_context_wait(int seconds);

void persistent_php_save_context(void);
void persistent_php_restore_context(void);

#ifdef __cplusplus
}
#endif

#endif
