/* PHP values to property blobs and record fields: the value rules the
 * element publish and the older UI region share (needs PHP's headers). */
#ifndef FRVN_PROPS_H
#define FRVN_PROPS_H

#include <main/php.h>

#include "frvn_blob.h"

/* Appends one blob for a PHP properties array at the writer's length. */
void fvui_write_generic_props(FrvnPropWriter *w, HashTable *props);

uint32_t frvn_zval_to_id(zval *v);          /* int: low 32 bits; float: toward zero, clamped; else 0 */
double frvn_parse_number(const char *text); /* locale-free, as PHP reads numbers */
float frvn_zval_to_number(zval *v);         /* number rule */
uint8_t frvn_zval_to_code(zval *v);         /* code rule */
uint32_t frvn_zval_to_color(zval *v);       /* colour rule */
/* Edges rule: top, right, bottom, left from a list (absent sides 0), or, when
 * 'scalar_ok', one number for all four; anything else gives zeros. Returns 1
 * when a side was read through a reference. */
int frvn_zval_to_edges(zval *v, int scalar_ok, float e[4]);
/* Looks a key up in an array, following references; NULL when absent. */
zval *frvn_find(HashTable *ht, const char *key);

#endif
