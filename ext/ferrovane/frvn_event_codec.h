/*
 * Event frames without PHP: filling a frame, the payloads of each event type,
 * and decoding a frame into plain fields (what PHP then receives as an
 * array). Every read of the decoder is bounded by the frame's size field and
 * by the bytes actually held, so a malformed frame never reads out of bounds.
 */
#ifndef FRVN_EVENT_CODEC_H
#define FRVN_EVENT_CODEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Wall-clock milliseconds since the epoch, as a frame's timestamp. */
int64_t frvn_event_timestamp_ms(void);

/* Writes the 29-byte header and the payload into 'frame', which holds
 * 29 + payload_len bytes; payload_len must be at most FRVN_EV_MAX_PAYLOAD. */
void frvn_event_frame_fill(uint8_t *frame, uint8_t type, uint32_t callback_id, uint32_t node_id, int64_t timestamp,
                           const void *payload, uint32_t payload_len);

/* Payload of the text types (u32 length + bytes): 4 + len bytes. */
void frvn_event_payload_text(uint8_t *out, const char *text, uint32_t len);
/* Payload of a named event: u32 name length, name, u32 JSON length, JSON. */
void frvn_event_payload_named(uint8_t *out, const char *name, uint32_t name_len, const char *json, uint32_t json_len);

typedef enum FrvnValueKind {
    FRVN_VALUE_NONE = 0,
    FRVN_VALUE_BOOL,
    FRVN_VALUE_FLOAT,
    FRVN_VALUE_STRING,
    FRVN_VALUE_INT
} FrvnValueKind;

/* One decoded frame. Byte ranges point into the frame passed to the decoder. */
typedef struct FrvnDecodedEvent {
    uint32_t size;  /* size field */
    uint32_t magic; /* 0 when the size field is below 4 */
    int truncated;  /* a common field did not fit: no type-specific keys */
    uint32_t type;
    uint32_t callback_id;
    uint32_t node_id;
    int64_t timestamp;
    uint32_t payload_len;

    int has_xy; /* keys x, y */
    float x, y;
    int has_text; /* key text */
    const uint8_t *text;
    uint32_t text_len;
    FrvnValueKind value_kind; /* key value */
    int value_bool;
    float value_float;
    uint32_t value_int;
    const uint8_t *value_str;
    uint32_t value_str_len;
    int has_scroll; /* offset_x, offset_y, content_width, content_height */
    float scroll[4];
    int has_event_name; /* key event (only when the name is not empty) */
    const uint8_t *event_name;
    uint32_t event_name_len;
    int has_payload; /* key payload; JSON text to decode, empty when json_len is 0 */
    const uint8_t *json;
    uint32_t json_len;
} FrvnDecodedEvent;

/* Decodes 'frame' of which 'avail' bytes are readable. Returns 1 with 'out'
 * filled, or 0 for a malformed frame (size field below 4 or a wrong magic;
 * out->size and out->magic still say what was found). */
int frvn_event_decode(const uint8_t *frame, size_t avail, FrvnDecodedEvent *out);

#ifdef __cplusplus
}
#endif

#endif
