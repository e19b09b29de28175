/* PHP values to property blobs and record fields. */
#include "frvn_props.h"

#include <math.h>
#include <pthread.h>
#include <stdlib.h>

#include "ferro_element_format.h"
#include "frvn_color.h"
#include "zend_strtod.h"

/* Turns PHP values into the numbers, codes, colours and property blobs that node records use. The
   converters give a fixed default for a type they do not handle instead of failing.
   fvui_write_generic_props walks a properties array once, writes string keys through a
   process-wide table of known names and values by their PHP type, then patches the entry count.
   Reading through a reference or raising a size warning sets the writer's unstable flag, which
   makes build_node mark the subtree as not to be copied from its cache. */
zval *frvn_find(HashTable *ht, const char *key)
{
    zval *v = zend_hash_str_find(ht, key, strlen(key));
    if (!v) return NULL;
    ZVAL_DEREF(v);
    return v;
}

uint32_t frvn_zval_to_id(zval *v)
{
    ZVAL_DEREF(v);
    switch (Z_TYPE_P(v)) {
    case IS_LONG:
        return (uint32_t)(zend_ulong)Z_LVAL_P(v);
    case IS_DOUBLE:
        return frvn_double_to_u32(Z_DVAL_P(v));
    default:
        return 0;
    }
}

double frvn_parse_number(const char *text)
{
    /* The engine's own reading: the C library's follows LC_NUMERIC, so a
     * desktop with a decimal comma would read "12.5" as 12. */
    return zend_strtod(text, NULL);
}

float frvn_zval_to_number(zval *v)
{
    ZVAL_DEREF(v);
    switch (Z_TYPE_P(v)) {
    case IS_LONG:
        return (float)Z_LVAL_P(v);
    case IS_DOUBLE:
        return (float)Z_DVAL_P(v);
    case IS_STRING:
        return (float)frvn_parse_number(Z_STRVAL_P(v));
    default:
        return 0.0f;
    }
}

uint8_t frvn_zval_to_code(zval *v)
{
    ZVAL_DEREF(v);
    switch (Z_TYPE_P(v)) {
    case IS_LONG:
        return (uint8_t)(zend_ulong)Z_LVAL_P(v);
    case IS_DOUBLE:
        /* The float is first clamped to 32 bits and then cut to its low byte, so 300.7 becomes 300
           and ends as 44. */
        return (uint8_t)frvn_double_to_u32(Z_DVAL_P(v));
    default:
        return 0;
    }
}

uint32_t frvn_zval_to_color(zval *v)
{
    ZVAL_DEREF(v);
    switch (Z_TYPE_P(v)) {
    case IS_LONG:
        return (uint32_t)(zend_ulong)Z_LVAL_P(v);
    case IS_STRING:
        return frvn_color_from_string(Z_STRVAL_P(v), Z_STRLEN_P(v));
    default:
        /* A float also lands here, since only integers and strings are read as colours. */
        return 0xFF000000u;
    }
}

int frvn_zval_to_edges(zval *v, int scalar_ok, float e[4])
{
    int through_ref = 0;
    e[0] = e[1] = e[2] = e[3] = 0.0f;
    /* The outer value is not dereferenced here, so callers do that first; a reference to an array
       would end as four zeros. */
    if (v && Z_TYPE_P(v) == IS_ARRAY) {
        for (zend_ulong i = 0; i < 4; i++) {
            zval *side = zend_hash_index_find(Z_ARRVAL_P(v), i);
            /* Must be noted before the conversion follows the reference: such a side can change
               without its array being separated. */
            if (side && Z_ISREF_P(side)) through_ref = 1;
            e[i] = side ? frvn_zval_to_number(side) : 0.0f;
        }
    } else if (v && scalar_ok) {
        float all = frvn_zval_to_number(v);
        e[0] = e[1] = e[2] = e[3] = all;
    }
    return through_ref;
}

void frvn_key_table_build(FrvnKeyTable *t, const char *const *names, const uint8_t *lens, unsigned count)
{
    memset(t->slot, 0, sizeof t->slot);
    t->names = names;
    t->lens = lens;
    t->count = count;
    /* Stopping at 127 names leaves at least one of the 128 slots empty, which is what ends the
       probe for an unknown key. */
    for (unsigned n = 0; n < count && n < FRVN_KEY_TABLE_SLOTS - 1; n++) {
        /* The hash a PHP string of these bytes carries. */
        zend_ulong h = zend_inline_hash_func(names[n], lens[n]);
        /* The low seven bits pick the first slot and a collision steps onward, from 127 back to 0.
           frvn_key_table_find must probe in the same order. */
        unsigned i = (unsigned)h & (FRVN_KEY_TABLE_SLOTS - 1);
        while (t->slot[i]) i = (i + 1) & (FRVN_KEY_TABLE_SLOTS - 1);
        t->hash[i] = h;
        t->slot[i] = (uint8_t)(n + 1);
    }
}

/* The property key table, by PHP hash. */
static const char *const k_prop_names[FRVN_PROP_KEY_COUNT] = {FRVN_PROP_KEY_NAMES};
#define KEY_LEN(name) (uint8_t)(sizeof(name) - 1),
static const uint8_t k_prop_lens[FRVN_PROP_KEY_COUNT] = {FRVN_PROP_KEYS(KEY_LEN)};
#undef KEY_LEN
static FrvnKeyTable g_prop_keys;
static pthread_once_t g_prop_keys_once = PTHREAD_ONCE_INIT;
static void prop_keys_build(void)
{
    frvn_key_table_build(&g_prop_keys, k_prop_names, k_prop_lens, FRVN_PROP_KEY_COUNT);
}

static void write_key(FrvnPropWriter *w, zend_string *key)
{
    int id = frvn_key_table_find(&g_prop_keys, key);
    if (id >= 0) {
        frvn_pw_u8(w, (uint8_t)id);
    } else {
        frvn_pw_key(w, ZSTR_VAL(key), ZSTR_LEN(key));
    }
}

static int is_callback_key(const zend_string *key)
{
    /* The bare key "on_" matches too, while "onPress" does not. */
    return ZSTR_LEN(key) >= 3 && memcmp(ZSTR_VAL(key), "on_", 3) == 0;
}

static void write_value(FrvnPropWriter *w, zval *v)
{
    switch (Z_TYPE_P(v)) {
    case IS_FALSE:
        frvn_pw_value_bool(w, 0);
        break;
    case IS_TRUE:
        frvn_pw_value_bool(w, 1);
        break;
    case IS_LONG:
        frvn_pw_value_int(w, (int64_t)Z_LVAL_P(v));
        break;
    case IS_DOUBLE:
        frvn_pw_value_float(w, Z_DVAL_P(v));
        break;
    case IS_STRING:
        frvn_pw_value_string(w, Z_STRVAL_P(v), Z_STRLEN_P(v));
        break;
    case IS_ARRAY: {
        HashTable *items = Z_ARRVAL_P(v);
        uint32_t n = zend_hash_num_elements(items);
        /* The blob's item count has 16 bits, so 70000 items are announced as 65535 and the loop
           below stops there. */
        if (n >= 65536) {
            w->unstable = 1;
            php_error_docref(NULL, E_WARNING, "String array too large (%u, max 65535) — truncating", n);
            n = 65535;
        }
        frvn_pw_value_string_array(w, (uint16_t)n);
        uint32_t written = 0;
        zval *item;
        ZEND_HASH_FOREACH_VAL_IND(items, item)
        {
            if (written == n) break;
            if (Z_ISREF_P(item)) w->unstable = 1;
            ZVAL_DEREF(item);
            if (Z_TYPE_P(item) == IS_STRING) {
                frvn_pw_string_item(w, Z_STRVAL_P(item), Z_STRLEN_P(item));
            } else {
                /* An item of another type still takes a place, so the items written match the
                   count already announced. */
                frvn_pw_string_item(w, "", 0);
            }
            written++;
        }
        ZEND_HASH_FOREACH_END();
        break;
    }
    default:
        /* The key is already in the blob, so null or an object still needs a value after it. */
        frvn_pw_value_none(w);
        break;
    }
}

void fvui_write_generic_props(FrvnPropWriter *w, HashTable *props)
{
    uint32_t n = zend_hash_num_elements(props);
    if (n > FRVN_PROP_MAX_ENTRIES) {
        w->unstable = 1;
        php_error_docref(NULL, E_WARNING, "Too many props (%u, max 255) — excess props will be dropped", n);
        n = FRVN_PROP_MAX_ENTRIES;
    }
    /* Must precede the first write_key: in an unbuilt table each slot is empty, so known keys
       would be written out by name. */
    pthread_once(&g_prop_keys_once, prop_keys_build);
    size_t count_pos = frvn_pw_begin_blob(w, (uint8_t)n);
    uint32_t visited = 0, written = 0;
    zend_string *key;
    zval *v;
    ZEND_HASH_FOREACH_STR_KEY_VAL_IND(props, key, v)
    {
        /* The limit applies to entries visited, not written: with 300 entries of which the first
           10 have integer keys, 255 are visited and 245 written. */
        if (visited == n) break;
        visited++;
        if (!key) continue; /* integer keys are not written */
        write_key(w, key);
        if (Z_ISREF_P(v)) w->unstable = 1;
        ZVAL_DEREF(v);
        if (is_callback_key(key)) {
            /* The value goes through the id rule whatever its type, so a string under such a key
               is written as callback 0. */
            frvn_pw_value_callback(w, frvn_zval_to_id(v));
        } else {
            write_value(w, v);
        }
        written++;
    }
    ZEND_HASH_FOREACH_END();
    /* The count byte says how many entries follow, so a reader may trust it. */
    frvn_pw_patch_count(w, count_pos, (uint8_t)written);
}
