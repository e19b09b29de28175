/* Tree publishing from PHP: whole trees with their frame cache, and the
 * streaming API (needs PHP's headers). */
#ifndef FRVN_PUBLISH_H
#define FRVN_PUBLISH_H

#include <main/php.h>

/* Tree publish of a PHP tree array: 1 published or skipped, 0 failed. */
int frvn_element_publish(zval *tree);
/* The publishing thread's frame cache holds PHP values of the request:
 * dropped at its end, and forgotten (never freed) at the next start. */
void frvn_publish_request_start(void);
void frvn_publish_request_end(void);

/* Streaming: one frame at a time, process-wide, from one thread. */
int frvn_frame_begin(void);
zend_long frvn_node_add(int open, zend_string *type, HashTable *layout, HashTable *style, HashTable *props,
                        zend_long on_press, zend_long on_long_press, zend_long id);
void frvn_node_close(void);
int frvn_frame_end(void);

#endif
