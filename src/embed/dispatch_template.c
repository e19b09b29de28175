#include "dispatch_template.h"

#include <stdatomic.h>
#include <string.h>

#include <main/php.h>
#include <Zend/zend_exceptions.h>

#include "embed_layer.h"
#include "php_text.h"

/* The request function, compiled once per engine context. Its PHP is
 * dispatch_template.php, which the build embeds here (without its opening
 * tag) as a NUL-terminated array. */
static const char FUNCTION_NAME[] = "__ferro_dispatch";

static const char DEFINITION[] = {
#include "dispatch_template.php.inc"
};

/* Raised by every change of the process environment (the host's writes);
 * a context's own putenv() raises its thread's count. Their sum changes
 * whenever what getenv() answers in that context may have changed. */
static atomic_uint g_env_generation = 0;
static __thread unsigned t_env_generation = 0;

const char *dispatch_template_definition(void) { return DEFINITION; }

void dispatch_note_env_changed(void) { atomic_fetch_add(&g_env_generation, 1); }
void dispatch_note_context_env_changed(void) { ++t_env_generation; }

static zend_function *find_dispatch_function(void)
{
    return zend_hash_str_find_ptr(EG(function_table), FUNCTION_NAME, sizeof FUNCTION_NAME - 1);
}

int ensure_dispatch_function(void)
{
    if (find_dispatch_function()) {
        return 0;
    }
    embed_guarded_eval(DEFINITION, "dispatch_template");
    return find_dispatch_function() ? 0 : -1;
}

/* The call under the engine's guard, apart from the building of its
 * arguments so that nothing of that is live across the guard's longjmp. */
static int call_guarded(zend_function *function, zval *args, uint32_t count)
{
    volatile int result = -1;
    zval retval;
    ZVAL_UNDEF(&retval);
    zend_first_try
    {
        zend_call_known_function(function, NULL, NULL, &retval, count, args, NULL);
        result = 0;
        /* Reported as for a script, and cleared, so it does not leak into
         * the next request. */
        if (EG(exception)) {
            zend_exception_error(EG(exception), E_ERROR);
            result = -1;
        }
    }
    zend_catch
    {
        result = -1;
        embed_recover_after_bailout();
    }
    zend_end_try();
    zval_ptr_dtor(&retval);
    return result;
}

static void string_arg(zval *arg, const char *value) { ZVAL_STRING(arg, value ? value : ""); }

int call_dispatch_function(const ferro_dispatch_request *req, dispatch_variant variant)
{
    if (ensure_dispatch_function() != 0) {
        return -1;
    }
    zend_function *function = find_dispatch_function();
    zval args[8];
    string_arg(&args[0], req->method);
    string_arg(&args[1], req->uri);
    string_arg(&args[2], req->script_filename);
    array_init_size(&args[3], variant == DISPATCH_PERSISTENT ? (uint32_t)req->header_count : 0);
    if (variant == DISPATCH_PERSISTENT) {
        for (size_t i = 0; i < req->header_count; ++i) {
            char variable[256];
            const ferro_header *h = &req->headers[i];
            if (h->name && h->value && php_text_header_variable(h->name, variable, sizeof variable)) {
                add_assoc_string(&args[3], variable, h->value);
            }
        }
    }
    string_arg(&args[4], req->cookie);
    string_arg(&args[5], req->content_type);
    ZVAL_BOOL(&args[6], variant == DISPATCH_WEBVIEW);
    ZVAL_LONG(&args[7], (zend_long)(atomic_load(&g_env_generation) + t_env_generation));

    int result = call_guarded(function, args, sizeof args / sizeof args[0]);
    for (size_t i = 0; i < sizeof args / sizeof args[0]; ++i) {
        zval_ptr_dtor(&args[i]);
    }
    return result;
}
