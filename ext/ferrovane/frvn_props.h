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
/* A fixed set of key names looked up by the hash PHP already keeps with every
 * array key, so a lookup costs one probe and one compare instead of a scan of
 * the names. Built once (frvn_key_table_build is idempotent per table). */
#define FRVN_KEY_TABLE_SLOTS 128u
typedef struct FrvnKeyTable {
    const char *const *names;
    const uint8_t *lens;
    unsigned count;
    zend_ulong hash[FRVN_KEY_TABLE_SLOTS];
    uint8_t slot[FRVN_KEY_TABLE_SLOTS]; /* name index + 1; 0: empty */
} FrvnKeyTable;
/* 'count' names (at most 127) with their lengths. */
void frvn_key_table_build(FrvnKeyTable *t, const char *const *names, const uint8_t *lens, unsigned count);
/* Short byte ranges compared in line (a library call costs more than the
 * compare of a key name). */
static inline int frvn_same_bytes(const char *a, const char *b, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) return 0;
    }
    for (; i < n; i++) {
        if (a[i] != b[i]) return 0;
    }
    return 1;
}
/* The index of the name equal to 'key', or -1. */
static inline int frvn_key_table_find(const FrvnKeyTable *t, zend_string *key)
{
    zend_ulong h = zend_string_hash_val(key);
    size_t len = ZSTR_LEN(key);
    for (unsigned i = (unsigned)h & (FRVN_KEY_TABLE_SLOTS - 1);; i = (i + 1) & (FRVN_KEY_TABLE_SLOTS - 1)) {
        unsigned s = t->slot[i];
        if (s == 0) return -1;
        if (t->hash[i] == h && t->lens[s - 1] == len && frvn_same_bytes(t->names[s - 1], ZSTR_VAL(key), len))
            return (int)(s - 1);
    }
}

/* Looks a key up in an array, following references; NULL when absent. */
zval *frvn_find(HashTable *ht, const char *key);

#endif
