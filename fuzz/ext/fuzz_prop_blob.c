/*
 * Property blobs: a random property map is written with the blob writer into
 * a buffer of random capacity. The writer must never write past the
 * capacity; when nothing overflowed, the test's own decoder must read back
 * exactly the entries, with the tag the value rules give.
 */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ferro_element_format.h"
#include "fuzz_target.h"
#include "frvn_blob.h"

#define CHECK(c)           \
    do {                   \
        if (!(c)) abort(); \
    } while (0)

typedef struct Input {
    const uint8_t *p;
    size_t n;
} Input;

/* Past the end of the input this yields 0, so every later choice still has a defined value. */
static uint8_t take8(Input *in)
{
    if (!in->n) return 0;
    in->n--;
    return *in->p++;
}
/* The first byte ends up highest: 01 followed by seven 00 bytes gives 2^56. Bytes missing at the
   end count as zero. */
static uint64_t take64(Input *in)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | take8(in);
    return v;
}
/* The result points into the fuzz input, not to a copy, and the length is cut to what is left. The
   first byte gives 0 to 255; an odd second byte multiplies it by 300, so 255 becomes 76,500, more
   than a two-byte length can hold. */
static const uint8_t *take_bytes(Input *in, size_t *len)
{
    size_t want = take8(in);
    if (take8(in) & 1) want *= 300; /* now and then a long one */
    if (want > in->n) want = in->n;
    const uint8_t *p = in->p;
    in->p += want;
    in->n -= want;
    *len = want;
    return p;
}

/* What the reader must find for one entry, filled in as the entry is written. 'str' borrows from
   the fuzz input and is not freed with the array. */
typedef struct Expect {
    char key[64];
    size_t key_len;
    int tag;
    uint8_t value[16]; /* fixed-size values */
    size_t value_len;
    const uint8_t *str; /* strings: the expected bytes (cut to 65,535) */
    size_t str_len;
    int items; /* string arrays: item count; items are 'str' repeated */
} Expect;

static uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in = {data, size};
    /* From 0 to 9,690 bytes (255 * 37 + 255), so both overflowing and fitting blobs can occur. For
       0 the writer is still told 0, though one byte is allocated. */
    size_t cap = take8(&in) * 37 + take8(&in);
    uint8_t *buf = malloc(cap ? cap : 1);
    FrvnPropWriter w;
    frvn_pw_init(&w, buf, cap);
    int n = take8(&in) % 12;
    /* Zero-filled, which the value-less case below relies on; the extra element keeps the size
       above zero when n is 0. */
    Expect *ex = calloc((size_t)n + 1, sizeof *ex);
    size_t count_pos = frvn_pw_begin_blob(&w, (uint8_t)n);

    for (int i = 0; i < n; i++) {
        Expect *e = &ex[i];
        uint8_t k = take8(&in);
        if (k < FRVN_PROP_KEY_COUNT) {
            const char *name = frvn_prop_key_name(k);
            e->key_len = strlen(name);
            memcpy(e->key, name, e->key_len);
        } else {
            size_t len;
            const uint8_t *p = take_bytes(&in, &len);
            /* A key may fill all 64 bytes with no terminator, so it is used only together with
               key_len. */
            if (len > sizeof e->key) len = sizeof e->key;
            memcpy(e->key, p, len);
            e->key_len = len;
        }
        frvn_pw_key(&w, e->key, e->key_len);
        uint8_t kind = take8(&in) % 7;
        switch (kind) {
        case 0: {
            uint32_t id = (uint32_t)take64(&in);
            frvn_pw_value_callback(&w, id);
            e->tag = FRVN_VAL_CALLBACK;
            memcpy(e->value, &id, 4);
            e->value_len = 4;
            break;
        }
        case 1: {
            int v = take8(&in) & 1;
            frvn_pw_value_bool(&w, v);
            e->tag = FRVN_VAL_BOOL;
            e->value[0] = (uint8_t)v;
            e->value_len = 1;
            break;
        }
        case 2: {
            /* The shift of 0 to 63 brings many values down into the one- and two-byte ranges,
               which 64 random bits would hardly ever hit. */
            int64_t v = (int64_t)take64(&in) >> (take8(&in) % 64);
            frvn_pw_value_int(&w, v);
            uint32_t low = (uint32_t)(uint64_t)v;
            /* The tag follows the value's range: 255 is U8, 300 is U16 stored as 2C 01, 65,536 is
               U32 and -1 is I32. Wider values keep their low 32 bits, so 2^32 + 5 is expected as
               U32 5. */
            if (v >= 0 && v <= 255) {
                e->tag = FRVN_VAL_U8, e->value[0] = (uint8_t)v, e->value_len = 1;
            } else if (v >= 256 && v <= 65535) {
                e->tag = FRVN_VAL_U16, e->value[0] = (uint8_t)v, e->value[1] = (uint8_t)(v >> 8), e->value_len = 2;
            } else {
                e->tag = v < 0 ? FRVN_VAL_I32 : FRVN_VAL_U32;
                memcpy(e->value, &low, 4);
                e->value_len = 4;
            }
            break;
        }
        case 3: {
            uint64_t bits = take64(&in);
            double d;
            memcpy(&d, &bits, 8);
            /* NaN, infinities and magnitudes near or beyond float's limit are replaced by an
               integer from the low 32 bits, so the narrowing below stays finite. */
            if (!isfinite(d) || fabs(d) > 3e38) d = (double)(int32_t)bits;
            frvn_pw_value_float(&w, d);
            float f = (float)d;
            e->tag = FRVN_VAL_F32;
            memcpy(e->value, &f, 4);
            e->value_len = 4;
            break;
        }
        case 4:
        case 5: {
            size_t len;
            const uint8_t *p = take_bytes(&in, &len);
            e->str = p;
            e->str_len = len > 65535 ? 65535 : len;
            if (kind == 4) {
                frvn_pw_value_string(&w, (const char *)p, len);
                e->tag = FRVN_VAL_STRING;
            } else {
                e->items = take8(&in) % 5;
                frvn_pw_value_string_array(&w, (uint16_t)e->items);
                for (int j = 0; j < e->items; j++) frvn_pw_string_item(&w, (const char *)p, len);
                e->tag = FRVN_VAL_STRING_ARRAY;
            }
            break;
        }
        /* No value is expected as a U8 holding 0; value[0] is already 0 from calloc. */
        default:
            frvn_pw_value_none(&w);
            e->tag = FRVN_VAL_U8;
            e->value_len = 1;
            break;
        }
    }
    frvn_pw_patch_count(&w, count_pos, (uint8_t)n);
    CHECK(w.len <= cap);

    if (!w.overflow) {
        /* The test's own reading of the blob. */
        const uint8_t *b = buf;
        size_t pos = 0, len = w.len;
/* Goes before each read, so a length field that runs past the blob aborts instead of being
   followed. */
#define NEED(k) CHECK(pos + (k) <= len)
        NEED(1);
        CHECK(b[pos++] == n);
        for (int i = 0; i < n; i++) {
            Expect *e = &ex[i];
            NEED(1);
            uint8_t id = b[pos++];
            /* Id 255 means the key is spelled out: a two-byte length, low byte first, then the
               bytes. */
            if (id == 255) {
                NEED(2);
                size_t kl = rd16(b + pos);
                pos += 2;
                NEED(kl);
                CHECK(kl == e->key_len && memcmp(b + pos, e->key, kl) == 0);
                /* A key that has an id must not be spelled out, so the lookup has to find none
                   here. */
                CHECK(frvn_prop_key_id(e->key, kl) == 255);
                pos += kl;
            } else {
                const char *name = frvn_prop_key_name(id);
                CHECK(name && strlen(name) == e->key_len && memcmp(name, e->key, e->key_len) == 0);
            }
            NEED(1);
            CHECK(b[pos++] == e->tag);
            if (e->tag == FRVN_VAL_STRING || e->tag == FRVN_VAL_STRING_ARRAY) {
                int items = 1;
                if (e->tag == FRVN_VAL_STRING_ARRAY) {
                    NEED(2);
                    items = rd16(b + pos);
                    CHECK(items == e->items);
                    pos += 2;
                }
                for (int j = 0; j < items; j++) {
                    NEED(2);
                    size_t sl = rd16(b + pos);
                    pos += 2;
                    CHECK(sl == e->str_len);
                    NEED(sl);
                    CHECK(sl == 0 || memcmp(b + pos, e->str, sl) == 0);
                    pos += sl;
                }
            } else {
                NEED(e->value_len);
                CHECK(memcmp(b + pos, e->value, e->value_len) == 0);
                pos += e->value_len;
            }
        }
        CHECK(pos == len);
    }
    free(ex);
    free(buf);
    return 0;
}
