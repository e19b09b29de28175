#include "embed_sapi.h"

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_main.h>
#include <sapi/embed/php_embed.h>
#include <Zend/zend_signal.h>

#include "../../ext/ferrovane/php_ferrovane.h"
#include "embed_internal.h"
#include "env_overrides.h"
#include "output_capture.h"

/* Keeps no header: a response's headers are only what the request templates
 * print from the framework's response object. */
static int ios_header_handler(sapi_header_struct *header, sapi_header_op_enum op, sapi_headers_struct *headers)
{
    (void)header;
    (void)op;
    (void)headers;
    return 0;
}

/* At every request start the engine would put its own handler on the
 * termination, hang-up and user signals, for the whole process, and leave
 * it there after the request and even after the engine ended. The program
 * ends on those signals itself, on its main thread, which runs no PHP: the
 * engine's handler there forwards to the handler it found at its start-up,
 * and an engine started after an earlier one (the persistent runtime after
 * the install's artisan run) found the earlier engine's handler, which then
 * forwards to itself until the stack runs out. So no thread of ours lets the
 * engine take those signals; set on each thread before its first request. */
void keep_engine_off_signals(void)
{
#ifdef ZEND_SIGNALS
    SIGG(reset) = 0;
#endif
}

/* Starts the engine with the project's own extension loaded. */
static int ferro_embed_startup(sapi_module_struct *module)
{
    keep_engine_off_signals();
    return php_module_startup(module, &ferrovane_module_entry);
}

/* Called again by every secondary context while other threads run PHP. */
void setup_persistent_sapi(void)
{
    SET_IF_DIFFERENT(php_embed_module.ub_write, capture_php_output);
    SET_IF_DIFFERENT(php_embed_module.header_handler, ios_header_handler);
    SET_IF_DIFFERENT(php_embed_module.phpinfo_as_text, 1);
    SET_IF_DIFFERENT(php_embed_module.php_ini_ignore, 0);
    SET_IF_DIFFERENT(php_embed_module.startup, ferro_embed_startup);
    embed_install_env_import();
}

void embed_install_header_handler(void) { sapi_module.header_handler = ios_header_handler; }
