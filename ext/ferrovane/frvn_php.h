/* The extension's PHP-facing internals (needs PHP's headers). */
#ifndef FRVN_PHP_H
#define FRVN_PHP_H

#include <main/php.h>

#include "frvn_blob.h"
#include "frvn_internal.h"

/* Appends one blob for a PHP properties array at the writer's length. */
void fvui_write_generic_props(FrvnPropWriter *w, HashTable *props);

/* Value rules shared by the element publish and the UI region. */
uint32_t frvn_zval_to_id(zval *v);          /* int: low 32 bits; float: toward zero, clamped; else 0 */
double frvn_parse_number(const char *text); /* locale-free, as PHP reads numbers */
float frvn_zval_to_number(zval *v);         /* number rule */
uint8_t frvn_zval_to_code(zval *v);         /* code rule */
uint32_t frvn_zval_to_color(zval *v);       /* colour rule */
/* Looks a key up in an array, following references; NULL when absent. */
zval *frvn_find(HashTable *ht, const char *key);

/* Tree publish of a PHP tree array: 1 published or skipped, 0 failed. */
int frvn_element_publish(zval *tree);
/* The publishing thread's frame cache holds PHP values of the request:
 * dropped at its end, and forgotten (never freed) at the next start. */
void frvn_publish_request_start(void);
void frvn_publish_request_end(void);
/* Waits for the next event and fills 'out' with its array: 1, 0 (time-out,
 * malformed frame, no region) or -1 (shutdown has begun). */
int frvn_element_wait_event(int32_t timeout_ms, zval *out);
/* Builds the PHP array of a decoded event frame. */
void frvn_event_to_array(const uint8_t *frame, size_t len, zval *out);

/* Streaming API. */
int frvn_frame_begin(void);
zend_long frvn_node_add(int open, zend_string *type, HashTable *layout, HashTable *style, HashTable *props,
                        zend_long on_press, zend_long on_long_press, zend_long id);
void frvn_node_close(void);
int frvn_frame_end(void);

/* Older UI region. */
int fvui_init(void);
int fvui_render(HashTable *tree);
int fvui_patch(HashTable *patches);
int fvui_wait_event(int32_t timeout_ms, zval *out);
int fvui_reset(void);
uintptr_t fvui_region_address(void);

#endif
