/*
 * Runs PHP on secondary threads, each with its own engine context, one command at a time. A
 * successful boot waits for the persistent runtime, starts the slot's thread, and returns once
 * that thread has set up its context, run the bootstrap script and opened its mailbox. A caller's
 * command then travels through the mailbox to the thread, which evaluates PHP, collects what it
 * printed and answers with a copy. A stop is a command too: the thread ends its own context and
 * closes the mailbox before it answers. Pool slots are also claimed and released under a mutex.
 */
#define _GNU_SOURCE
#include "context_slots.h"

#include <ctype.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <main/php.h>

#include "canned_answer.h"
#include "console_log.h"
#include "dispatch_template.h"
#include "embed_layer.h"
#include "mailbox.h"
#include "php_text.h"
#include "script_stop.h"

#define CANNED_503 "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n\r\n"
#define PERSISTENT_WAIT_SECONDS 10

typedef enum { KIND_WORKER, KIND_EPHEMERAL, KIND_ASYNC, KIND_WEBVIEW } slot_kind;

enum { CMD_RUN = 1, CMD_STOP = 2 };

/* One engine context on its own thread, with a one-command mailbox: its
 * text is the artisan command (worker, ephemeral) or the task id (async),
 * its request the web view's, its code the boot's result. The slot is booted
 * while its mailbox takes commands. */
typedef struct ctx_slot {
    /* Set from before the slot's thread starts until after it has stopped; only pool slots use it. */
    int in_use; /* under the pool's mutex */
    ferro_mailbox box;
    char bootstrap_path[1024];
    slot_kind kind;
    int index;
} ctx_slot;

static ctx_slot worker_slot = {.kind = KIND_WORKER};
static ctx_slot ephemeral_slot = {.kind = KIND_EPHEMERAL};
static ctx_slot async_slots[FERRO_SLOT_COUNT];
static ctx_slot webview_slots[FERRO_SLOT_COUNT];
/* Guards the in_use marks alone. Booting and running happen outside it, so a long task in one slot
   does not hold up calls for another. */
static pthread_mutex_t async_pool_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t webview_pool_mutex = PTHREAD_MUTEX_INITIALIZER;

static const char *thread_prefix(slot_kind kind)
{
    switch (kind) {
    case KIND_WORKER:
        return "WORKER";
    case KIND_EPHEMERAL:
        return "EPHEMERAL";
    case KIND_ASYNC:
        return "ASYNC-PHP";
    default:
        return "WEBVIEW-PHP";
    }
}

static char *empty_text(void) { return strdup(""); }

/* Background runtimes run below the user-initiated work (the persistent
 * runtime, the web views): a higher nice value for this thread only. */
static void lower_priority(void) { setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 5); }

/* Runs on the slot's thread between the context's set-up and the opening of the mailbox, so no
   command can meet a half-booted framework. */
static void bootstrap_context(ctx_slot *slot)
{
    zend_first_try { zend_activate_modules(); }
    zend_end_try();
    if (slot->kind != KIND_WEBVIEW) {
        /* Console marks as $_SERVER values of this context only, set before
         * the bootstrap so the framework boots in console mode. */
        embed_guarded_eval("$_SERVER['PHP_SELF'] = 'artisan.php';\n$_SERVER['APP_RUNNING_IN_CONSOLE'] = 'true';",
                           slot->kind == KIND_ASYNC ? "async_env" : "console_env");
    }
    embed_guarded_execute_file(slot->bootstrap_path);
    const char *out = get_collected_output();
    if (out && strstr(out, "FATAL")) {
        console_log_stderr("%s: bootstrap errors: %.200s", thread_prefix(slot->kind), out);
    }
    clear_output_buffer();
}

static void reply_canned_500(ctx_slot *slot, const char *reason)
{
    size_t length = 0;
    char *answer = canned_500(reason, &length);
    mailbox_set_reply(&slot->box, answer, length);
}

/* Copies before it clears, since both work on the same thread buffer. The length travels along
   because the output may hold NUL bytes. */
static void take_result(ctx_slot *slot)
{
    size_t length = 0;
    char *reply = copy_collected_output(&length);
    mailbox_set_reply(&slot->box, reply, length);
    clear_output_buffer();
}

static void run_artisan(ctx_slot *slot)
{
    int worker = slot->kind == KIND_WORKER;
    /* A refused begin has nothing to end, so this path returns without embed_script_end(); the
       path after a granted begin must reach it. */
    if (embed_script_begin() != 0) {
        mailbox_set_reply_copy(&slot->box, SCRIPTS_REFUSED_TEXT);
        return;
    }
    /* Anything left in the thread's buffer would otherwise become the head of this command's
       reply. */
    clear_output_buffer();
    php_text code;
    php_text_init(&code);
    php_text_append_str(&code, "try {\n"
                               "$_SERVER['PHP_SELF'] = 'artisan.php';\n"
                               "$_SERVER['APP_RUNNING_IN_CONSOLE'] = 'true';\n"
                               "echo \\Ferro\\Mobile\\Runtime::artisan(");
    /* The command is data inside source code, so it goes through the literal helper and not
       through the plain append used around it. */
    php_text_literal_str(&code, slot->box.text);
    php_text_append_str(
        &code, worker ? ");\n} catch (\\Throwable $e) { echo 'Worker artisan error: ', $e->getMessage(); }\n"
                      : ");\n} catch (\\Throwable $e) { echo 'Ephemeral artisan error: ', $e->getMessage(); }\n");
    char *text = php_text_take(&code);
    if (text) {
        embed_guarded_eval(text, worker ? "worker_artisan" : "ephemeral_artisan");
        free(text);
    }
    take_result(slot);
    embed_script_end();
}

/* Works like run_artisan(), but an exception goes to PHP's error log instead of being echoed, and
   the result of the artisan call is not printed. */
static void run_async_task(ctx_slot *slot)
{
    if (embed_script_begin() != 0) {
        mailbox_set_reply_copy(&slot->box, SCRIPTS_REFUSED_TEXT);
        return;
    }
    clear_output_buffer();
    php_text code;
    php_text_init(&code);
    php_text_append_str(&code, "try {\n"
                               "    $_SERVER['PHP_SELF'] = 'artisan.php';\n"
                               "    $_SERVER['APP_RUNNING_IN_CONSOLE'] = 'true';\n"
                               "    \\Ferro\\Mobile\\Runtime::artisanCall('ferro:async:run', ['--id' => '");
    /* The id goes in as a PHP literal and a parameter of its own, never as
     * part of a command line: whatever it holds, it cannot add options. */
    const char *id = slot->box.text ? slot->box.text : "";
    /* Escapes for a single-quoted PHP string: the id a'b goes in as a\'b. A backslash needs it
       too, or an id ending in one would escape the closing quote. */
    for (const char *p = id; *p; ++p) {
        if (*p == '\\' || *p == '\'') {
            php_text_append(&code, "\\", 1);
        }
        php_text_append(&code, p, 1);
    }
    php_text_append_str(&code, "']);\n"
                               "} catch (\\Throwable $e) {\n"
                               "    error_log('async run error: ' . $e->getMessage());\n"
                               "}\n");
    char *text = php_text_take(&code);
    if (text) {
        embed_guarded_eval(text, "async_run");
        free(text);
    }
    take_result(slot);
    embed_script_end();
}

static void run_webview_request(ctx_slot *slot)
{
    const ferro_dispatch_request *req = slot->box.request;
    if (embed_script_begin() != 0) {
        size_t length = 0;
        char *answer = canned_503(SCRIPTS_REFUSED_TEXT, &length);
        mailbox_set_reply(&slot->box, answer, length);
        return;
    }
    clear_output_buffer();
    /* A kept context goes through no new request start-up, so what the previous request left in
       the engine is replaced first. */
    embed_reset_request(req->method, req->uri, req->body, req->body_length, req->content_type);
    /* call_dispatch_function() would compile the function itself; doing it here first lets a
       failed compile be answered with its own message. */
    if (ensure_dispatch_function() != 0) {
        reply_canned_500(slot, "Failed to build webview dispatch.");
    } else {
        call_dispatch_function(req, DISPATCH_WEBVIEW);
        /* Once output was dropped, the collected part is no longer the whole response, so it is
           thrown away and an error is sent in its place. */
        if (collected_output_overflowed()) {
            clear_output_buffer();
            reply_canned_500(slot, "Response exceeds the 16 MiB output limit.");
        } else {
            take_result(slot);
        }
    }
    embed_script_end();
}

/* Must run on the slot's own thread, because the engine context belongs to it. The framework's
   shutdown is PHP code and so comes before the context is released. */
static void end_context(ctx_slot *slot)
{
    clear_output_buffer();
    const char *name = "async_shutdown";
    switch (slot->kind) {
    case KIND_WORKER:
        name = "worker_shutdown";
        break;
    case KIND_EPHEMERAL:
        name = "ephemeral_shutdown";
        break;
    case KIND_WEBVIEW:
        name = "webview_shutdown";
        break;
    default:
        break;
    }
    embed_guarded_eval("\\Ferro\\Mobile\\Runtime::shutdown();", name);
    clear_output_buffer();
    /* Mirrors the choice of init function in slot_thread_main(): async and web-view slots share
       the ephemeral pair. */
    if (slot->kind == KIND_WORKER) {
        worker_embed_shutdown();
    } else {
        ephemeral_embed_shutdown();
    }
}

static void *slot_thread_main(void *arg)
{
    ctx_slot *slot = arg;
    const char *prefix = thread_prefix(slot->kind);
    if (slot->kind == KIND_WORKER || slot->kind == KIND_ASYNC) {
        lower_priority();
    }
    console_log_stderr("%s: thread started tid=%p", prefix, (void *)pthread_self());
    clear_output_buffer();

    int rc = slot->kind == KIND_WORKER ? worker_embed_init() : ephemeral_embed_init();
    if (rc != 0) {
        console_log_stderr("%s: embed init FAILED", prefix);
        /* Written before the answer, which lets start_slot_thread() go on and read it. There is no
           end_context() here: context_init() has already released what it made. */
        slot->box.code = -1;
        mailbox_answer(&slot->box);
        return NULL;
    }
    bootstrap_context(slot);
    slot->box.code = 0;
    /* Opened before the boot's answer, so that the slot counts as booted by the time the starter
       returns. */
    mailbox_accept(&slot->box, 1);
    if (slot->kind == KIND_WORKER || slot->kind == KIND_EPHEMERAL) {
        console_log_stderr("%s: boot complete, entering work loop", prefix);
    } else if (slot->kind == KIND_WEBVIEW) {
        console_log_stderr("WEBVIEW-PHP: boot complete, entering work loop");
    }

    for (;;) {
        /* The first answer is the boot's, every later one a command's. */
        mailbox_answer(&slot->box);
        int command = mailbox_next_command(&slot->box);
        if (command == CMD_STOP) {
            break;
        }
        /* An unknown code does nothing but is still answered at the top of the loop, so its sender
           does not wait in vain. */
        if (command != CMD_RUN) {
            continue;
        }
        switch (slot->kind) {
        case KIND_WORKER:
        case KIND_EPHEMERAL:
            run_artisan(slot);
            break;
        case KIND_ASYNC:
            run_async_task(slot);
            break;
        case KIND_WEBVIEW:
            run_webview_request(slot);
            break;
        }
    }
    /* The order matters: the context ends first, then the mailbox closes, then the stop is
       answered. When the stopping caller goes on, the slot reads as not booted and holds no
       context. */
    end_context(slot);
    mailbox_accept(&slot->box, 0);
    if (slot->kind == KIND_WEBVIEW) {
        console_log_stderr("WEBVIEW-PHP: thread shut down");
    }
    mailbox_answer(&slot->box);
    return NULL;
}

/* Starts the slot's thread and waits for its boot; 0 or -1 (thread), -3
 * (engine context). */
static int start_slot_thread(ctx_slot *slot, const char *bootstrap_path, const char *boot_prefix)
{
    snprintf(slot->bootstrap_path, sizeof slot->bootstrap_path, "%s", bootstrap_path ? bootstrap_path : "");
    int rc = mailbox_start(&slot->box, slot_thread_main, slot);
    if (rc != 0) {
        console_log_stderr("%s: pthread_create FAILED: %d", boot_prefix, rc);
        return -1;
    }
    mailbox_wait_boot(&slot->box);
    /* The thread leaves 0 or -1 in code; -1 becomes -3 here, to tell a failed context from a
       failed thread start. */
    return slot->box.code == 0 ? 0 : -3;
}

static int slot_booted(ctx_slot *slot) { return mailbox_accepting(&slot->box); }

/* One command on the slot's thread; NULL when the slot takes none (it has
 * stopped meanwhile) or gave no reply. */
static char *run_on_slot(ctx_slot *slot, int command, const char *text, const ferro_dispatch_request *request,
                         size_t *length)
{
    char *reply = NULL;
    mailbox_call(&slot->box, command, text, request, &reply, length);
    return reply;
}

/* Returns when the thread has ended its context. A slot that takes no commands is left as it is,
   and free(NULL) does nothing. */
static void stop_slot(ctx_slot *slot) { free(run_on_slot(slot, CMD_STOP, NULL, NULL, NULL)); }

/* ---- queue worker and ephemeral runtime ------------------------------------ */

static int console_boot(ctx_slot *slot, const char *bootstrap_path, const char *boot_prefix, const char *create_line)
{
    int gate = wait_for_persistent_boot(PERSISTENT_WAIT_SECONDS);
    if (gate != 0) {
        console_log_stderr("%s: persistent runtime not ready (gate=%d), aborting", boot_prefix, gate);
        return -4;
    }
    if (slot_booted(slot)) {
        /* Opening the mailbox afresh would pull its semaphores from under
         * the thread that still waits on them. */
        console_log_stderr("%s: already booted", boot_prefix);
        return 0;
    }
    console_log_stderr("%s: %s", boot_prefix, create_line);
    int rc = start_slot_thread(slot, bootstrap_path, boot_prefix);
    /* Both failures, -1 for the thread and -3 for the context, come back as -1; pool_boot() passes
       them on as they are. */
    int result = rc == 0 ? 0 : -1;
    console_log_stderr("%s: done, result=%d", boot_prefix, result);
    return result;
}

static char *console_artisan(ctx_slot *slot, const char *command, const char *not_booted)
{
    char *reply = NULL;
    /* There is no separate check for a booted slot beforehand: the mailbox itself decides, so a
       stop in between cannot slip past. */
    if (mailbox_call(&slot->box, CMD_RUN, command ? command : "", NULL, &reply, NULL) != 0) {
        return strdup(not_booted);
    }
    return reply ? reply : empty_text();
}

static void console_shutdown(ctx_slot *slot) { stop_slot(slot); }

int worker_php_boot(const char *bootstrap_path)
{
    return console_boot(&worker_slot, bootstrap_path, "worker_php_boot", "creating worker thread");
}

char *worker_php_artisan(const char *command) { return console_artisan(&worker_slot, command, "Worker not booted."); }

void worker_php_shutdown(void) { console_shutdown(&worker_slot); }
int worker_php_is_booted(void) { return slot_booted(&worker_slot); }

int ephemeral_php_boot(const char *bootstrap_path)
{
    return console_boot(&ephemeral_slot, bootstrap_path, "ephemeral_php_boot", "creating ephemeral thread");
}

char *ephemeral_php_artisan(const char *command)
{
    return console_artisan(&ephemeral_slot, command, "Ephemeral runtime not booted.");
}

void ephemeral_php_shutdown(void) { console_shutdown(&ephemeral_slot); }
int ephemeral_php_is_booted(void) { return slot_booted(&ephemeral_slot); }

/* ---- slot pools -------------------------------------------------------------- */

static int pool_boot(ctx_slot *slots, pthread_mutex_t *mutex, slot_kind kind, const char *bootstrap_path,
                     const char *prefix)
{
    int gate = wait_for_persistent_boot(PERSISTENT_WAIT_SECONDS);
    if (gate != 0) {
        console_log_stderr("%s: persistent runtime not ready (gate=%d)", prefix, gate);
        return -4;
    }
    int index = -1;
    /* The claim is one step under the lock, so two boots at once get different slots. With 0 and 2
       taken, the next boot gets 1. */
    pthread_mutex_lock(mutex);
    for (int i = 0; i < FERRO_SLOT_COUNT; ++i) {
        if (!slots[i].in_use) {
            slots[i].in_use = 1;
            index = i;
            break;
        }
    }
    pthread_mutex_unlock(mutex);
    if (index < 0) {
        console_log_stderr("%s: no free slots (max %d)", prefix, FERRO_SLOT_COUNT);
        return -2;
    }
    ctx_slot *slot = &slots[index];
    slot->kind = kind;
    slot->index = index;
    int rc = start_slot_thread(slot, bootstrap_path, prefix);
    if (rc != 0) {
        /* A failed boot gives its slot back, or four failures would leave the pool full for good. */
        pthread_mutex_lock(mutex);
        slot->in_use = 0;
        pthread_mutex_unlock(mutex);
        return rc;
    }
    console_log_stderr("%s: slot %d ready", prefix, index);
    return index;
}

/* Tells a bad handle (NULL, for example 4 or -1) from a slot that is merely free (taken is 0). A
   taken slot may still be booting or stopping, so callers also rely on the mailbox. */
static ctx_slot *pool_slot(ctx_slot *slots, pthread_mutex_t *mutex, int handle, int *taken)
{
    if (handle < 0 || handle >= FERRO_SLOT_COUNT) {
        *taken = 0;
        return NULL;
    }
    pthread_mutex_lock(mutex);
    *taken = slots[handle].in_use;
    pthread_mutex_unlock(mutex);
    return &slots[handle];
}

static void pool_stop(ctx_slot *slots, pthread_mutex_t *mutex, int handle)
{
    int taken = 0;
    ctx_slot *slot = pool_slot(slots, mutex, handle, &taken);
    if (!slot || !taken) {
        return;
    }
    /* Stopped before the mark is cleared; the other way round, a new boot could claim the slot
       while the old thread still uses its mailbox. */
    stop_slot(slot);
    pthread_mutex_lock(mutex);
    slot->in_use = 0;
    pthread_mutex_unlock(mutex);
}

int async_php_boot(const char *bootstrap_path)
{
    return pool_boot(async_slots, &async_pool_mutex, KIND_ASYNC, bootstrap_path, "async_php_boot");
}

char *async_php_run(int handle, const char *task_id)
{
    int taken = 0;
    ctx_slot *slot = pool_slot(async_slots, &async_pool_mutex, handle, &taken);
    if (!slot || !taken || !slot_booted(slot)) {
        return empty_text();
    }
    char *reply = run_on_slot(slot, CMD_RUN, task_id, NULL, NULL);
    return reply ? reply : empty_text();
}

void async_php_stop(int handle) { pool_stop(async_slots, &async_pool_mutex, handle); }

int webview_php_start(const char *bootstrap_path)
{
    return pool_boot(webview_slots, &webview_pool_mutex, KIND_WEBVIEW, bootstrap_path, "webview_php_start");
}

/* There are three outcomes: a 500 for a handle outside the pool, a 503 for a slot that is free or
   has stopped, and otherwise the reply of the slot's thread. */
char *webview_php_request_ex(int handle, const ferro_dispatch_request *request, size_t *length)
{
    char *reply = NULL;
    int taken = 0;
    ctx_slot *slot = pool_slot(webview_slots, &webview_pool_mutex, handle, &taken);
    if (!slot) {
        reply = canned_500("Invalid webview runtime handle.", NULL);
    } else if (taken) {
        /* A shallow copy: the defaults go into it and the caller's struct stays unchanged, while
           the strings remain the caller's and must last until the reply. */
        ferro_dispatch_request copy = *request;
        if (!copy.method) copy.method = "GET";
        if (!copy.uri) copy.uri = "/";
        if (!copy.script_filename) copy.script_filename = "";
        size_t reply_length = 0;
        /* A slot stopped since it was taken sends nothing: not booted. */
        if (mailbox_call(&slot->box, CMD_RUN, NULL, &copy, &reply, &reply_length) == 0) {
            /* Taken from the mailbox and not by strlen(), as the reply may hold NUL bytes. */
            if (length) {
                *length = reply ? reply_length : 0;
            }
            return reply ? reply : empty_text();
        }
    }
    if (slot && !reply) {
        reply = strdup(CANNED_503 "Webview runtime not booted.");
    }
    if (length) {
        *length = reply ? strlen(reply) : 0;
    }
    return reply;
}

char *webview_php_request(int handle, const char *method, const char *uri, const char *cookie, const char *body,
                          const char *content_type, const char *script_filename)
{
    /* The body ends at its first NUL here; webview_php_request_ex() takes one with an explicit
       length. Fields not named are zero, so no request headers are passed. */
    ferro_dispatch_request request = {
        .method = method,
        .uri = uri,
        .body = body,
        .body_length = body ? strlen(body) : 0,
        .script_filename = script_filename,
        .cookie = cookie,
        .content_type = content_type,
    };
    return webview_php_request_ex(handle, &request, NULL);
}

void webview_php_stop(int handle)
{
    int taken = 0;
    pool_slot(webview_slots, &webview_pool_mutex, handle, &taken);
    if (!taken) {
        return;
    }
    pool_stop(webview_slots, &webview_pool_mutex, handle);
    console_log_stderr("webview_php_stop: slot %d released", handle);
}

char *webview_escape_php(const char *text)
{
    php_text out;
    php_text_init(&out);
    /* For text that goes between single quotes in PHP source: it's becomes it\'s, and the caller
       adds the quotes. NULL is treated as empty. */
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == '\\' || *p == '\'') {
            php_text_append(&out, "\\", 1);
        }
        php_text_append(&out, p, 1);
    }
    char *copy = php_text_take(&out);
    return copy ? copy : empty_text();
}
