#include "php_ferrovane.h"

#include <ext/standard/info.h>

static PHP_MINIT_FUNCTION(ferrovane)
{
    (void)type;
    (void)module_number;
    return SUCCESS;
}

static PHP_MSHUTDOWN_FUNCTION(ferrovane)
{
    (void)type;
    (void)module_number;
    return SUCCESS;
}

static PHP_MINFO_FUNCTION(ferrovane)
{
    (void)zend_module;
    php_info_print_table_start();
    php_info_print_table_row(2, "ferrovane support", "enabled");
    php_info_print_table_row(2, "ferro ui", "enabled");
    php_info_print_table_row(2, "platform", "ios");
    php_info_print_table_end();
}

zend_module_entry ferrovane_module_entry = {
    STANDARD_MODULE_HEADER,
    PHP_FERROVANE_EXTNAME,
    NULL, /* functions */
    PHP_MINIT(ferrovane),
    PHP_MSHUTDOWN(ferrovane),
    NULL, /* request start */
    NULL, /* request end */
    PHP_MINFO(ferrovane),
    PHP_FERROVANE_VERSION,
    STANDARD_MODULE_PROPERTIES
};
