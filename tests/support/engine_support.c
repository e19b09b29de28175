/*
 * Brings the embedded PHP engine up and down: the SAPI is prepared before php_embed_init, and the
 * contexts opened after it are closed before shutdown.
 */
#include <main/php.h>
#include <sapi/embed/php_embed.h>

#include "embed_layer.h"
#include "engine_contexts.h"
#include "engine_support.h"

int test_engine_start(void)
{
    setup_persistent_sapi();
    if (php_embed_init(0, NULL) != SUCCESS) {
        return -1;
    }
    embed_install_header_handler();
    embed_install_env_overrides();
    embed_open_contexts();
    return 0;
}

void test_engine_stop(void)
{
    embed_close_contexts();
    php_embed_shutdown();
}
