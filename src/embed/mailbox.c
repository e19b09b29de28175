#include "mailbox.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define THREAD_STACK_SIZE 8388608

/* Waking a thread asleep in the kernel costs tens to hundreds of
 * microseconds on an idle machine, more than most commands take: each side
 * looks for the other's post in a bounded spin first. A PHP thread spins
 * this long after each answer for the next command (then sleeps). A caller
 * plans its wait from how long round trips have recently taken (as
 * spin_wait.h's spinPlanFor does): short ones are spun for, longer ones
 * slept through until shortly before their usual end and spun for from
 * there, long ones waited for asleep. */
#define NEXT_COMMAND_SPIN_NS 200000LL
#define SPIN_ONLY_NS 100000LL
#define WAKE_LEAD_NS 150000LL
#define SPIN_FLOOR_NS 30000LL
#define SPIN_WORK_CAP_NS 20000000LL
#define SPIN_CAP_NS 1000000LL

static void wait_sem(sem_t *sem)
{
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static inline void cpu_relax(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ volatile("yield");
#endif
}

/* Takes the semaphore, spinning on it for at most budget_ns before sleeping. */
static void spin_then_wait_sem(sem_t *sem, long long budget_ns)
{
    if (budget_ns > 0) {
        const long long end = now_ns() + budget_ns;
        do {
            for (int i = 0; i < 16; ++i) {
                if (sem_trywait(sem) == 0) {
                    return;
                }
                cpu_relax();
            }
        } while (now_ns() < end);
    }
    wait_sem(sem);
}

/* Takes the answer as the plan for a round trip of about 'typical' says. */
static void wait_answer(sem_t *sem, long long typical)
{
    if (typical <= SPIN_ONLY_NS) {
        spin_then_wait_sem(sem, typical + typical / 4 + SPIN_FLOOR_NS);
        return;
    }
    if (typical > SPIN_WORK_CAP_NS) {
        wait_sem(sem);
        return;
    }
    /* sem_timedwait's deadline is on the wall clock; a step of that clock
     * only moves the point where the spin starts. */
    struct timespec at;
    clock_gettime(CLOCK_REALTIME, &at);
    long long until = (long long)at.tv_sec * 1000000000LL + at.tv_nsec + typical - WAKE_LEAD_NS;
    at.tv_sec = (time_t)(until / 1000000000LL);
    at.tv_nsec = (long)(until % 1000000000LL);
    while (sem_timedwait(sem, &at) != 0) {
        if (errno != EINTR) {
            long long spin = WAKE_LEAD_NS + typical / 4 + SPIN_FLOOR_NS;
            spin_then_wait_sem(sem, spin < SPIN_CAP_NS ? spin : SPIN_CAP_NS);
            return;
        }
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
    box->typical_ns = 0;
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
    const long long begin = now_ns();
    sem_post(&box->work_sem);
    if (box->wake) {
        box->wake(box->wake_context);
    }
    wait_answer(&box->done_sem, box->typical_ns);
    /* Follows a faster round trip at once, a slower one slowly. */
    const long long took = now_ns() - begin, was = box->typical_ns;
    box->typical_ns = was == 0 ? took : took < was ? (was + took) / 2 : (was * 7 + took) / 8;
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
    spin_then_wait_sem(&box->work_sem, NEXT_COMMAND_SPIN_NS);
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
