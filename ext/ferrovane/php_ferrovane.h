/* The ferrovane PHP extension: compiled by the host's own build against the
 * embedded PHP's headers and handed to the engine at start-up. */
#ifndef PHP_FERROVANE_H
#define PHP_FERROVANE_H

#include <main/php.h>

#define PHP_FERROVANE_EXTNAME "ferrovane"
#define PHP_FERROVANE_VERSION "0.1.0"

extern zend_module_entry ferrovane_module_entry;

#endif
