#include "guarded_execution.h"

#include <main/php.h>
#include <main/php_main.h>
#include <Zend/zend_gc.h>

/* Turned back on, or every later cycle leaks. */
void embed_recover_after_bailout(void) { gc_protect(0); }

int embed_guarded_eval(const char *code, const char *script_name)
{
    int result = -1;
    zend_first_try
    {
        /* Uncaught exceptions are reported (as PHP does for a script) and
         * cleared, so they do not leak into the next evaluation. */
        result = zend_eval_string_ex((char *)code, NULL, (char *)script_name, 1) == SUCCESS ? 0 : -1;
    }
    zend_catch
    {
        result = -1;
        embed_recover_after_bailout();
    }
    zend_end_try();
    return result;
}

int embed_guarded_execute_file(const char *path)
{
    int result = -1;
    zend_file_handle handle;
    zend_stream_init_filename(&handle, path);
    zend_first_try { result = php_execute_script(&handle) ? 0 : -1; }
    zend_catch
    {
        result = -1;
        embed_recover_after_bailout();
    }
    zend_end_try();
    zend_destroy_file_handle(&handle);
    return result;
}
