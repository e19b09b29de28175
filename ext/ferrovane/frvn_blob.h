/*
 * The property blob writer, free of PHP: a bounded byte writer and one put
 * operation per value tag, applying the tag rules for integers and floats.
 * The PHP-facing encoder (fvui_write_generic_props) drives it.
 */
#ifndef FRVN_BLOB_H
#define FRVN_BLOB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FrvnPropWriter {
    uint8_t *buf;
    size_t cap;
    size_t len;
    int overflow; /* set when a write did not fit; that write was skipped */
    /* Set by the PHP-facing encoder when what it read may change while its
     * array stays the same (a value behind a reference), or when it raised a
     * warning (a handler may run PHP code mid-write). */
    int unstable;
} FrvnPropWriter;

void frvn_pw_init(FrvnPropWriter *w, uint8_t *buf, size_t cap);
void frvn_pw_u8(FrvnPropWriter *w, uint8_t v);
void frvn_pw_u16(FrvnPropWriter *w, uint16_t v);
void frvn_pw_u32(FrvnPropWriter *w, uint32_t v);
void frvn_pw_bytes(FrvnPropWriter *w, const void *bytes, size_t n);

/* 0..43 for a name of the key table (exact bytes), else 255. */
unsigned frvn_prop_key_id(const char *name, size_t len);
/* The name of key id 0..43, NULL otherwise. */
const char *frvn_prop_key_name(unsigned id);

/* A blob starts with its count byte; returns the position of that byte. */
size_t frvn_pw_begin_blob(FrvnPropWriter *w, uint8_t count);
/* Writes the real entry count into the count byte written at 'pos'. */
void frvn_pw_patch_count(FrvnPropWriter *w, size_t pos, uint8_t count);

/* Entry key: the table id, or 255 + u16 length + name (cut at 65,535). */
void frvn_pw_key(FrvnPropWriter *w, const char *name, size_t len);
/* Values, tag first. */
void frvn_pw_value_callback(FrvnPropWriter *w, uint32_t id);
void frvn_pw_value_bool(FrvnPropWriter *w, int v);
void frvn_pw_value_int(FrvnPropWriter *w, int64_t v);                    /* tag 0, 1, 2 or 3 by range */
void frvn_pw_value_float(FrvnPropWriter *w, double v);                   /* tag 4, single precision */
void frvn_pw_value_string(FrvnPropWriter *w, const char *s, size_t len); /* cut at 65,535 */
void frvn_pw_value_none(FrvnPropWriter *w);                              /* tag 0, byte 0 */
void frvn_pw_value_string_array(FrvnPropWriter *w, uint16_t count);      /* items follow */
void frvn_pw_string_item(FrvnPropWriter *w, const char *s, size_t len);

/* Numeric conversions shared by ids, callbacks and codes: toward zero into
 * 0..2^32-1; negative and NaN give 0, 2^32 or more gives 4,294,967,295. */
uint32_t frvn_double_to_u32(double v);

#ifdef __cplusplus
}
#endif

#endif
