/*
 * Builds event frames and reads them back, keeping no state and allocating nothing. On the writing
 * side a payload helper lays out the payload, and the frame filler then puts the header and that
 * payload into a buffer the caller has sized. The decoder walks a cursor through the fields in the
 * order they lie in the frame, then reads the payload according to the event type. Decoded texts
 * are pointers into the frame, so it must outlive them.
 */
#include "frvn_event_codec.h"

#include <string.h>
#include <time.h>

#include "ferro_element_format.h"
#include "frvn_bytes.h"

int64_t frvn_event_timestamp_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    /* The cast comes before the multiplication so that it is done in 64 bits. The nanoseconds are
       cut, not rounded: 5 s and 250,999,999 ns give 5250. */
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void frvn_event_frame_fill(uint8_t *frame, uint8_t type, uint32_t callback_id, uint32_t node_id, int64_t timestamp,
                           const void *payload, uint32_t payload_len)
{
    /* The size field does not count its own 4 bytes; the decoder takes the frame to end at 4 +
       size. */
    frvn_put_u32(frame + FRVN_EV_SIZE, FRVN_EV_SIZE_BASE + payload_len);
    frvn_put_u32(frame + FRVN_EV_MAGIC, FRVN_EVENT_MAGIC);
    frvn_put_u8(frame + FRVN_EV_TYPE, type);
    frvn_put_u32(frame + FRVN_EV_CALLBACK_ID, callback_id);
    frvn_put_u32(frame + FRVN_EV_NODE_ID, node_id);
    frvn_put_u64(frame + FRVN_EV_TIMESTAMP, (uint64_t)timestamp);
    frvn_put_u32(frame + FRVN_EV_PAYLOAD_LEN, payload_len);
    if (payload && payload_len) memcpy(frame + FRVN_EV_PAYLOAD, payload, payload_len);
}

void frvn_event_payload_text(uint8_t *out, const char *text, uint32_t len)
{
    frvn_put_u32(out, len);
    if (len) memcpy(out + 4, text, len);
}

/* Needs 8 + name_len + json_len bytes at 'out'. Name "tap" with JSON "{}" puts the name at 4, the
   JSON length at 7 and the JSON at 11, 13 bytes in all. */
void frvn_event_payload_named(uint8_t *out, const char *name, uint32_t name_len, const char *json, uint32_t json_len)
{
    frvn_put_u32(out, name_len);
    if (name_len) memcpy(out + 4, name, name_len);
    frvn_put_u32(out + 4 + name_len, json_len);
    if (json_len) memcpy(out + 8 + name_len, json, json_len);
}

/* A bounded cursor over [pos, end) of a frame. */
typedef struct Cursor {
    const uint8_t *base;
    size_t pos;
    size_t end;
} Cursor;

/* Compares by subtraction, as pos + n could wrap for a huge length read from a frame; the first
   test keeps the subtraction from wrapping. */
static int fits(const Cursor *c, size_t n) { return c->pos <= c->end && c->end - c->pos >= n; }

/* Clears *ok on a miss and never sets it, so several reads can share one flag that is tested at
   the end. */
static uint32_t take_u32(Cursor *c, int *ok)
{
    if (!fits(c, 4)) {
        *ok = 0;
        return 0;
    }
    uint32_t v = frvn_get_u32(c->base + c->pos);
    c->pos += 4;
    return v;
}

/* A float that does not fit reads as 0 and is not reported. */
static float take_f32(Cursor *c)
{
    if (!fits(c, 4)) return 0.0f;
    float v = frvn_get_f32(c->base + c->pos);
    c->pos += 4;
    return v;
}

/* u32 length + bytes; a length that does not fit, or bytes running past the
 * end, give the empty text. Returns 1 when both length and bytes fit. */
static int take_text(Cursor *c, const uint8_t **text, uint32_t *len)
{
    *text = NULL;
    *len = 0;
    int ok = 1;
    uint32_t n = take_u32(c, &ok);
    if (!ok || !fits(c, n)) return 0;
    *text = c->base + c->pos;
    *len = n;
    c->pos += n;
    return 1;
}

int frvn_event_decode(const uint8_t *frame, size_t avail, FrvnDecodedEvent *out)
{
    /* Cleared first, so fields not reached are 0 or NULL on every return. */
    memset(out, 0, sizeof *out);
    if (avail < 4) return 0;
    out->size = frvn_get_u32(frame);
    /* The frame ends at 4 + size, but never past what is held. */
    size_t end = (size_t)out->size + 4;
    if (end > avail) end = avail;
    if (out->size < 4 || end < 8) return 0;
    out->magic = frvn_get_u32(frame + FRVN_EV_MAGIC);
    if (out->magic != FRVN_EVENT_MAGIC) return 0;

    Cursor c = {frame, FRVN_EV_TYPE, end};
    int ok = 1;
    if (fits(&c, 1)) {
        out->type = frame[c.pos];
        c.pos += 1;
    } else {
        ok = 0;
    }
    out->callback_id = take_u32(&c, &ok);
    out->node_id = take_u32(&c, &ok);
    if (fits(&c, 8)) {
        out->timestamp = (int64_t)frvn_get_u64(frame + c.pos);
        c.pos += 8;
    } else {
        ok = 0;
    }
    out->payload_len = take_u32(&c, &ok);
    /* A miss leaves the cursor in place, so a shorter field after it may have been read from the
       wrong bytes; this flag marks such a frame. */
    out->truncated = !ok;
    if (out->truncated || out->payload_len == 0 || out->type > FRVN_EVENT_FERRO) return 1;

    /* Payload fields are read from the payload's start up to the frame's end. */
    switch (out->type) {
    case FRVN_EVENT_PRESS:
    case FRVN_EVENT_LONG_PRESS:
        out->has_xy = 1;
        out->x = take_f32(&c);
        out->y = take_f32(&c);
        break;
    case FRVN_EVENT_TEXT_CHANGE:
    case FRVN_EVENT_SUBMIT:
        out->has_text = 1;
        /* The result is ignored: a text that does not fit is reported as present but empty. */
        take_text(&c, &out->text, &out->text_len);
        break;
    case FRVN_EVENT_TOGGLE_CHANGE:
    case FRVN_EVENT_CHECKBOX_CHANGE:
        out->value_kind = FRVN_VALUE_BOOL;
        out->value_bool = fits(&c, 1) ? frame[c.pos] != 0 : 0;
        break;
    case FRVN_EVENT_SCROLL:
        out->has_scroll = 1;
        for (int i = 0; i < 4; i++) out->scroll[i] = take_f32(&c);
        break;
    case FRVN_EVENT_SLIDER_CHANGE:
        out->value_kind = FRVN_VALUE_FLOAT;
        out->value_float = take_f32(&c);
        break;
    case FRVN_EVENT_RADIO_CHANGE:
    case FRVN_EVENT_SELECT_CHANGE:
        out->value_kind = FRVN_VALUE_STRING;
        take_text(&c, &out->value_str, &out->value_str_len);
        break;
    case FRVN_EVENT_TAB_CHANGE:
        out->value_kind = FRVN_VALUE_INT;
        out->value_int = fits(&c, 2) ? frvn_get_u16(frame + c.pos) : 0;
        break;
    case FRVN_EVENT_FERRO: {
        out->has_payload = 1;
        const uint8_t *name;
        uint32_t name_len;
        /* The JSON starts where the name ends, so it is read only when the name fits. */
        if (take_text(&c, &name, &name_len)) {
            if (name_len) {
                out->has_event_name = 1;
                out->event_name = name;
                out->event_name_len = name_len;
            }
            take_text(&c, &out->json, &out->json_len);
        }
        break;
    }
    default:
        break; /* focus, blur, back, sheet dismiss, hot reload: no keys */
    }
    return 1;
}
