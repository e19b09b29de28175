/* The PHP function that runs one HTTP request through the app's kept-booted
 * framework and prints its answer as raw HTTP response text, and its call. */
#ifndef FERROVANE_DISPATCH_TEMPLATE_H
#define FERROVANE_DISPATCH_TEMPLATE_H

#include "persistent_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    /* The persistent runtime: the boot environment is copied into $_SERVER
     * and every request header becomes an HTTP_ entry. */
    DISPATCH_PERSISTENT = 0,
    /* A web-view element's own context: only the cookie and the content
     * type of the request are carried. */
    DISPATCH_WEBVIEW = 1,
} dispatch_variant;

/* The request function's PHP source as built in (dispatch_template.php
 * after its opening tag); static, NUL-terminated. */
const char *dispatch_template_definition(void);

/* Compiles the request function into the calling thread's engine context
 * unless it is there already; 0 when it is there. */
int ensure_dispatch_function(void);

/* Calls the request function (compiled first when needed) with the
 * request's values as arguments, built here; what it prints is collected as
 * the answer. 0 when it ran to its end, -1 when it could not be compiled or
 * ended in an uncaught error (already reported). */
int call_dispatch_function(const ferro_dispatch_request *request, dispatch_variant variant);

/* The process environment changed (a host write): every context takes its
 * $_SERVER base again at its next request. */
void dispatch_note_env_changed(void);
/* The calling context's own environment changed (its putenv()). */
void dispatch_note_context_env_changed(void);

#ifdef __cplusplus
}
#endif

#endif
