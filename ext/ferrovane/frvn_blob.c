/*
 * Packs property keys and values into a byte buffer supplied by the caller. Each write goes
 * through reserve, which moves the length forward or sets a lasting overflow mark, so callers can
 * write a whole blob and test the mark once at the end. A blob starts with a count byte that can
 * be patched later, followed by keys and tagged values. Known keys shrink to a one-byte id; others
 * are written out in full.
 */
#include "frvn_blob.h"

#include <math.h>
#include <string.h>

#include "ferro_element_format.h"
#include "frvn_bytes.h"

/* The position in this table is the id that gets written, so it must keep the same order as the
   length table. */
static const char *const k_prop_keys[FRVN_PROP_KEY_COUNT] = {FRVN_PROP_KEY_NAMES};
/* Their lengths, so a lookup compares bytes only where the length matches. */
#define KEY_LEN(name) (uint8_t)(sizeof(name) - 1),
static const uint8_t k_prop_key_lens[FRVN_PROP_KEY_COUNT] = {FRVN_PROP_KEYS(KEY_LEN)};
#undef KEY_LEN

void frvn_pw_init(FrvnPropWriter *w, uint8_t *buf, size_t cap)
{
    w->buf = buf;
    w->cap = cap;
    w->len = 0;
    w->overflow = 0;
    w->unstable = 0;
}

/* Every write checks that it fits; one that does not is skipped and marks the
 * writer, and the caller treats the mark as failure. */
static uint8_t *reserve(FrvnPropWriter *w, size_t n)
{
    /* Testing n against cap first keeps cap - n from wrapping. With cap 10 and len 8, a write of 3
       fails because 8 > 7. */
    if (n > w->cap || w->len > w->cap - n) {
        w->overflow = 1;
        return NULL;
    }
    uint8_t *p = w->buf + w->len;
    w->len += n;
    return p;
}

void frvn_pw_u8(FrvnPropWriter *w, uint8_t v)
{
    uint8_t *p = reserve(w, 1);
    if (p) frvn_put_u8(p, v);
}

void frvn_pw_u16(FrvnPropWriter *w, uint16_t v)
{
    uint8_t *p = reserve(w, 2);
    if (p) frvn_put_u16(p, v);
}

void frvn_pw_u32(FrvnPropWriter *w, uint32_t v)
{
    uint8_t *p = reserve(w, 4);
    if (p) frvn_put_u32(p, v);
}

void frvn_pw_bytes(FrvnPropWriter *w, const void *bytes, size_t n)
{
    /* An empty write returns early, so memcpy never sees a null pointer that came with length 0. */
    if (n == 0) return;
    uint8_t *p = reserve(w, n);
    if (p) memcpy(p, bytes, n);
}

unsigned frvn_prop_key_id(const char *name, size_t len)
{
    for (unsigned i = 0; i < FRVN_PROP_KEY_COUNT; i++) {
        if (k_prop_key_lens[i] == len && memcmp(k_prop_keys[i], name, len) == 0) return i;
    }
    return FRVN_PROP_KEY_INLINE;
}

const char *frvn_prop_key_name(unsigned id) { return id < FRVN_PROP_KEY_COUNT ? k_prop_keys[id] : NULL; }

/* Returns where the count byte went, for frvn_pw_patch_count once the real number of entries is
   known. */
size_t frvn_pw_begin_blob(FrvnPropWriter *w, uint8_t count)
{
    size_t pos = w->len;
    frvn_pw_u8(w, count);
    return pos;
}

void frvn_pw_patch_count(FrvnPropWriter *w, size_t pos, uint8_t count)
{
    /* If the count byte did not fit, pos equals len and nothing is written. */
    if (pos < w->len) w->buf[pos] = count;
}

static size_t cut16(size_t len) { return len > FRVN_BLOB_MAX_LEN ? FRVN_BLOB_MAX_LEN : len; }

void frvn_pw_key(FrvnPropWriter *w, const char *name, size_t len)
{
    /* Cut before the lookup, so the id, the 16-bit length and the bytes agree. */
    len = cut16(len);
    unsigned id = frvn_prop_key_id(name, len);
    frvn_pw_u8(w, (uint8_t)id);
    if (id == FRVN_PROP_KEY_INLINE) {
        frvn_pw_u16(w, (uint16_t)len);
        frvn_pw_bytes(w, name, len);
    }
}

void frvn_pw_value_callback(FrvnPropWriter *w, uint32_t id)
{
    frvn_pw_u8(w, FRVN_VAL_CALLBACK);
    frvn_pw_u32(w, id);
}

void frvn_pw_value_bool(FrvnPropWriter *w, int v)
{
    frvn_pw_u8(w, FRVN_VAL_BOOL);
    frvn_pw_u8(w, v ? 1 : 0);
}

void frvn_pw_value_int(FrvnPropWriter *w, int64_t v)
{
    /* The smallest tag that fits is chosen: 255 takes U8, 256 takes U16, 65536 takes U32. Negative
       values take I32, so -1 is stored as 0xFFFFFFFF. */
    if (v >= 0 && v <= 255) {
        frvn_pw_u8(w, FRVN_VAL_U8);
        frvn_pw_u8(w, (uint8_t)v);
    } else if (v >= 256 && v <= 65535) {
        frvn_pw_u8(w, FRVN_VAL_U16);
        frvn_pw_u16(w, (uint16_t)v);
    } else if (v < 0) {
        frvn_pw_u8(w, FRVN_VAL_I32);
        frvn_pw_u32(w, (uint32_t)(uint64_t)v);
    } else {
        frvn_pw_u8(w, FRVN_VAL_U32);
        frvn_pw_u32(w, (uint32_t)(uint64_t)v);
    }
}

void frvn_pw_value_float(FrvnPropWriter *w, double v)
{
    uint8_t b[4];
    frvn_put_f32(b, (float)v);
    frvn_pw_u8(w, FRVN_VAL_F32);
    frvn_pw_bytes(w, b, 4);
}

void frvn_pw_value_string(FrvnPropWriter *w, const char *s, size_t len)
{
    frvn_pw_u8(w, FRVN_VAL_STRING);
    frvn_pw_string_item(w, s, len);
}

void frvn_pw_value_none(FrvnPropWriter *w)
{
    /* Gives the same bytes as the integer 0, so a reader cannot tell them apart. */
    frvn_pw_u8(w, FRVN_VAL_U8);
    frvn_pw_u8(w, 0);
}

void frvn_pw_value_string_array(FrvnPropWriter *w, uint16_t count)
{
    /* Writes only the header; the caller must follow it with exactly 'count' calls of
       frvn_pw_string_item. */
    frvn_pw_u8(w, FRVN_VAL_STRING_ARRAY);
    frvn_pw_u16(w, count);
}

void frvn_pw_string_item(FrvnPropWriter *w, const char *s, size_t len)
{
    len = cut16(len);
    frvn_pw_u16(w, (uint16_t)len);
    frvn_pw_bytes(w, s, len);
}

uint32_t frvn_double_to_u32(double v)
{
    /* Out-of-range values are clamped first, because C leaves their conversion undefined. NaN and
       -3 give 0, and 2.9 gives 2. */
    if (isnan(v) || v <= 0.0) return 0;
    if (v >= 4294967296.0) return 0xFFFFFFFFu;
    return (uint32_t)v;
}
