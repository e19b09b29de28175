#include "mailbox.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#define THREAD_STACK_SIZE 8388608

static void wait_sem(sem_t *sem)
{
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

/* Every mailbox is set up by its first start, which its owner serialises
 * (the persistent boot's caller, a pool's slot claim); calls before it find
 * the mailbox not ready and send nothing. */
static void set_up(ferro_mailbox *box, void (*wake)(void *), void *wake_context)
{
    if (atomic_load(&box->ready)) {
        pthread_mutex_lock(&box->lock);
        /* The previous thread has given its last answer. */
        sem_destroy(&box->work_sem);
        sem_destroy(&box->done_sem);
    } else {
        pthread_mutex_init(&box->lock, NULL);
        pthread_mutex_lock(&box->lock);
    }
    sem_init(&box->work_sem, 0, 0);
    sem_init(&box->done_sem, 0, 0);
    box->command = 0;
    box->text = NULL;
    box->request = NULL;
    box->reply = NULL;
    box->reply_length = 0;
    box->code = 0;
    box->wake = wake;
    box->wake_context = wake_context;
    atomic_store(&box->accepting, 0);
    atomic_store(&box->ready, 1);
}

int mailbox_start(ferro_mailbox *box, void *(*thread_main)(void *), void *arg)
{
    return mailbox_start_waking(box, thread_main, arg, NULL, NULL);
}

int mailbox_start_waking(ferro_mailbox *box, void *(*thread_main)(void *), void *arg, void (*wake)(void *context),
                         void *wake_context)
{
    set_up(box, wake, wake_context);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, THREAD_STACK_SIZE);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, thread_main, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        pthread_mutex_unlock(&box->lock);
    }
    return rc;
}

void mailbox_wait_boot(ferro_mailbox *box)
{
    wait_sem(&box->done_sem);
    pthread_mutex_unlock(&box->lock);
}

int mailbox_call(ferro_mailbox *box, int command, const char *text, const ferro_dispatch_request *request, char **reply,
                 size_t *length)
{
    *reply = NULL;
    if (length) {
        *length = 0;
    }
    if (!atomic_load(&box->ready)) {
        return -1;
    }
    pthread_mutex_lock(&box->lock);
    if (!atomic_load(&box->accepting)) {
        pthread_mutex_unlock(&box->lock);
        return -1;
    }
    box->command = command;
    box->text = text;
    box->request = request;
    box->reply = NULL;
    box->reply_length = 0;
    sem_post(&box->work_sem);
    if (box->wake) {
        box->wake(box->wake_context);
    }
    wait_sem(&box->done_sem);
    /* The lent arguments are over; the reply is the caller's now. */
    box->text = NULL;
    box->request = NULL;
    *reply = box->reply;
    if (length) {
        *length = box->reply ? box->reply_length : 0;
    }
    box->reply = NULL;
    box->reply_length = 0;
    pthread_mutex_unlock(&box->lock);
    return 0;
}

int mailbox_accepting(ferro_mailbox *box) { return atomic_load(&box->accepting); }

void mailbox_accept(ferro_mailbox *box, int accepting) { atomic_store(&box->accepting, accepting ? 1 : 0); }

void mailbox_close(ferro_mailbox *box, void (*run)(int command))
{
    while (pthread_mutex_trylock(&box->lock) != 0) {
        if (sem_trywait(&box->work_sem) == 0) {
            run(box->command);
            mailbox_answer(box);
        } else {
            sched_yield();
        }
    }
    atomic_store(&box->accepting, 0);
    pthread_mutex_unlock(&box->lock);
}

int mailbox_next_command(ferro_mailbox *box)
{
    wait_sem(&box->work_sem);
    return box->command;
}

void mailbox_set_reply(ferro_mailbox *box, char *text, size_t length)
{
    free(box->reply);
    box->reply = text;
    box->reply_length = text ? length : 0;
}

void mailbox_set_reply_copy(ferro_mailbox *box, const char *text)
{
    char *copy = strdup(text);
    mailbox_set_reply(box, copy, copy ? strlen(copy) : 0);
}

void mailbox_answer(ferro_mailbox *box) { sem_post(&box->done_sem); }
