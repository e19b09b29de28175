/*
 * A one-command mailbox between callers and one PHP thread, used by the
 * persistent runtime and by every secondary runtime slot. A caller puts a
 * command with its lent arguments in, posts, and waits until the PHP thread
 * has answered; the PHP thread waits for a command, runs it, puts its reply
 * in and answers.
 *
 * One round trip at a time: a caller holds the mailbox's lock for its whole
 * round trip, so two callers (a request and a stop, say) can never take each
 * other's answer. A call made once the thread has stopped taking commands
 * (it ended, or never booted) sends nothing and says so.
 */
#ifndef FERROVANE_MAILBOX_H
#define FERROVANE_MAILBOX_H

#include <pthread.h>
#include <semaphore.h>
#include <stdatomic.h>
#include <stddef.h>

#include "persistent_thread.h"

typedef struct ferro_mailbox {
    pthread_mutex_t lock; /* held for a whole round trip */
    sem_t work_sem;
    sem_t done_sem;
    atomic_int ready;     /* lock and semaphores set up */
    atomic_int accepting; /* the PHP thread takes commands */
    /* The command and its arguments, lent for one round trip. */
    int command;
    const char *text;                      /* an artisan command or task id */
    const ferro_dispatch_request *request; /* a request to dispatch */
    /* The answer: heap text for the caller to take, its byte count, and a
     * result code (the boot's). */
    char *reply;
    size_t reply_length;
    int code;
    /* Called after each command is posted, under the lock: a PHP thread
     * that waits elsewhere between commands (it serves its caller's queue)
     * learns of the command through it. Set by mailbox_start_waking. */
    void (*wake)(void *context);
    void *wake_context;
    /* Running estimate of a round trip's time (ns): how long a caller spins
     * for its answer before it sleeps (mailbox.c). Callers only, under the lock. */
    long long typical_ns;
} ferro_mailbox;

/* Opens the mailbox afresh and starts its PHP thread (detached, 8 MiB
 * stack) with 'arg'; returns pthread_create's result. When it is 0 the
 * caller must call mailbox_wait_boot next: no call is let in until then. */
int mailbox_start(ferro_mailbox *box, void *(*thread_main)(void *), void *arg);
/* The same, with 'wake' called for every command posted from now on. */
int mailbox_start_waking(ferro_mailbox *box, void *(*thread_main)(void *), void *arg, void (*wake)(void *context),
                         void *wake_context);
/* Waits for the started thread's first answer (its boot; the result is then
 * in box->code) and lets calls in. */
void mailbox_wait_boot(ferro_mailbox *box);

/* Caller: one command round trip. Returns 0 with the reply in *reply (heap
 * text the caller frees; NULL when the PHP thread gave none) and its byte
 * count in *length (if given); -1, sending nothing, when the PHP thread takes
 * no commands. */
int mailbox_call(ferro_mailbox *box, int command, const char *text, const ferro_dispatch_request *request, char **reply,
                 size_t *length);
/* 1 while the PHP thread takes commands. */
int mailbox_accepting(ferro_mailbox *box);

/* PHP thread: starts (1) or stops (0) taking commands; set before the
 * answer that makes it so (the boot's, the stop's). */
void mailbox_accept(ferro_mailbox *box, int accepting);
/* PHP thread, outside any round trip: stops taking commands once no caller
 * is inside one; the command of a caller inside one is run (run puts its
 * reply in) and answered first. */
void mailbox_close(ferro_mailbox *box, void (*run)(int command));
/* PHP thread: waits for the next command and returns it. */
int mailbox_next_command(ferro_mailbox *box);
/* PHP thread: puts heap text in as the reply (the caller takes it). */
void mailbox_set_reply(ferro_mailbox *box, char *text, size_t length);
/* PHP thread: puts a heap copy of a NUL-terminated text in as the reply. */
void mailbox_set_reply_copy(ferro_mailbox *box, const char *text);
/* PHP thread: the answer is in place. */
void mailbox_answer(ferro_mailbox *box);

#endif
