#include "classic_engine.h"

#include <stdio.h>

#include <string.h>

#include <main/php.h>
#include <main/php_globals.h>
#include <main/php_main.h>
#include <main/php_variables.h>
#include <main/SAPI.h>
#include <sapi/embed/php_embed.h>

#include "console_log.h"
#include "embed_layer.h"
#include "request_state.h"

/* The engine built $_POST at its request start-up, before the body was put
 * in (empty then): parse the urlencoded body into it now, as a form POST
 * would have been, so that the app's form input is there as well as in
 * php://input. */
static void fill_post_globals(const char *body, size_t body_length)
{
    zval form;
    array_init(&form);
    if (body && body_length) {
        /* treat_data frees the copy. */
        sapi_module.treat_data(PARSE_STRING, estrndup(body, body_length), &form);
    }
    zval_ptr_dtor(&PG(http_globals)[TRACK_VARS_POST]);
    ZVAL_COPY_VALUE(&PG(http_globals)[TRACK_VARS_POST], &form);
    zend_hash_str_update(&EG(symbol_table), "_POST", sizeof("_POST") - 1, &PG(http_globals)[TRACK_VARS_POST]);
    Z_ADDREF(PG(http_globals)[TRACK_VARS_POST]);
}

int classic_engine_run(int argc, char **argv, const char *script, const char *body, size_t body_length,
                       const char *method, const char *uri)
{
    /* A run queued behind the persistent runtime's end (a page load of the
     * web view) would start a whole engine while the process ends. */
    if (embed_scripts_refused()) {
        console_log_stderr("CLASSIC: the app is ending; run refused");
        return CLASSIC_ENGINE_ENDING;
    }
    if (php_get_module_initialized()) {
        console_log_stderr("CLASSIC: the engine is already started; run refused");
        return CLASSIC_ENGINE_BUSY;
    }
    setup_persistent_sapi();
    if (php_embed_init(argc, argv) != SUCCESS) {
        php_embed_module.executable_location = NULL;
        console_log_stderr("CLASSIC: engine start-up FAILED");
        return CLASSIC_ENGINE_FAILED;
    }
    embed_install_header_handler();
    /* PHP's putenv() and getenv() in this run keep to its own variables (set
     * by the runner beforehand): the process environment is not written
     * while other threads read it. */
    embed_install_env_overrides();
    initialize_php_with_request_bytes(body, body_length, method, uri);
    if (method && strcmp(method, "POST") == 0) {
        fill_post_globals(body, body_length);
    }

    int status = 0;
    zend_file_handle handle;
    zend_stream_init_filename(&handle, script);
    zend_first_try { php_execute_script(&handle); }
    zend_end_try();
    zend_destroy_file_handle(&handle);
    status = EG(exit_status);

    php_embed_shutdown();
    /* The SAPI keeps argv[0] as its executable's location, and a later
     * start-up without an argv (the persistent runtime) would read it after
     * the caller has freed it. */
    php_embed_module.executable_location = NULL;
    return status;
}
