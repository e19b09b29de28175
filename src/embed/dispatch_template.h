/* The PHP text that runs one HTTP request through the app's kept-booted
 * framework and prints its answer as raw HTTP response text. */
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

/* The call of the request function for one request: heap text (caller
 * frees); NULL when memory runs out. Every request value stands in an
 * escaped single-quoted literal. */
char *build_dispatch_template(const ferro_dispatch_request *request, dispatch_variant variant);

#ifdef __cplusplus
}
#endif

#endif
