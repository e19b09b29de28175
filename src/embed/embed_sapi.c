#include "embed_sapi.h"

#include <main/php.h>
#include <main/SAPI.h>
#include <main/php_main.h>
#include <sapi/embed/php_embed.h>

#include "../../ext/ferrovane/php_ferrovane.h"
#include "embed_internal.h"
#include "output_capture.h"

/* Keeps no header: a response's headers are only what the request templates
 * print from the framework's response object. */
static int ios_header_handler(sapi_header_struct *header, sapi_header_op_enum op,
                              sapi_headers_struct *headers)
{
    (void)header;
    (void)op;
    (void)headers;
    return 0;
}

/* Starts the engine with the project's own extension loaded. */
static int ferro_embed_startup(sapi_module_struct *module)
{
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
}

void embed_install_header_handler(void)
{
    sapi_module.header_handler = ios_header_handler;
}
