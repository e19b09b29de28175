/*
 * Event frames: (1) the decoder on arbitrary bytes must stay inside them;
 * (2) a frame written from fuzzed fields and payload decodes back to those
 * fields, and the text and named-event payloads to their texts.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ferro_element_format.h"
#include "fuzz_target.h"
#include "frvn_event_codec.h"

static uint32_t rd32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

#define CHECK(c)           \
    do {                   \
        if (!(c)) abort(); \
    } while (0)

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* (1) Raw bytes as a frame, in an allocation of exactly their size. */
    uint8_t *raw = calloc(size ? size : 1, 1);
    if (size) memcpy(raw, data, size);
    FrvnDecodedEvent e;
    if (frvn_event_decode(raw, size, &e)) {
        const uint8_t *end = raw + size;
        if (e.text) CHECK(e.text >= raw && e.text + e.text_len <= end);
        if (e.value_str) CHECK(e.value_str >= raw && e.value_str + e.value_str_len <= end);
        if (e.event_name) CHECK(e.event_name >= raw && e.event_name + e.event_name_len <= end);
        if (e.json) CHECK(e.json >= raw && e.json + e.json_len <= end);
    }
    free(raw);

    /* (2) Round trip: 1 type byte, 4 callback, 4 node, 1 mode, rest payload. */
    if (size < 10) return 0;
    uint8_t type = data[0];
    uint32_t cb = rd32(data + 1), node = rd32(data + 5);
    uint8_t mode = data[9];
    const uint8_t *rest = data + 10;
    size_t rest_len = size - 10;

    size_t payload_len = rest_len;
    uint8_t *payload = malloc(rest_len + 8);
    if (mode % 3 == 1) { /* a text payload built by the writer */
        type = (uint8_t[]){FRVN_EVENT_TEXT_CHANGE, FRVN_EVENT_SUBMIT, FRVN_EVENT_RADIO_CHANGE,
                           FRVN_EVENT_SELECT_CHANGE}[type % 4];
        frvn_event_payload_text(payload, (const char *)rest, (uint32_t)rest_len);
        payload_len = rest_len + 4;
    } else if (mode % 3 == 2) { /* a named event: split the rest into name and JSON */
        type = FRVN_EVENT_FERRO;
        size_t name_len = rest_len ? (size_t)(mode / 3) % (rest_len + 1) : 0;
        frvn_event_payload_named(payload, (const char *)rest, (uint32_t)name_len, (const char *)rest + name_len,
                                 (uint32_t)(rest_len - name_len));
        payload_len = rest_len + 8;
    } else if (rest_len) {
        memcpy(payload, rest, rest_len);
    }
    size_t frame_len = FRVN_EV_HEADER_SIZE + payload_len;
    uint8_t *frame = malloc(frame_len);
    frvn_event_frame_fill(frame, type, cb, node, 1234567, payload, (uint32_t)payload_len);
    CHECK(frvn_event_decode(frame, frame_len, &e) == 1);
    CHECK(!e.truncated && e.type == type && e.callback_id == cb && e.node_id == node && e.timestamp == 1234567);
    CHECK(e.payload_len == payload_len && e.size == FRVN_EV_SIZE_BASE + payload_len);
    if (mode % 3 == 1) {
        const uint8_t *t = e.has_text ? e.text : e.value_str;
        uint32_t n = e.has_text ? e.text_len : e.value_str_len;
        CHECK(n == rest_len && (n == 0 || memcmp(t, rest, n) == 0));
    } else if (mode % 3 == 2) {
        size_t name_len = rest_len ? (size_t)(mode / 3) % (rest_len + 1) : 0;
        CHECK(e.has_payload && e.has_event_name == (name_len != 0));
        if (name_len) CHECK(e.event_name_len == name_len && memcmp(e.event_name, rest, name_len) == 0);
        CHECK(e.json_len == rest_len - name_len);
        if (e.json_len) CHECK(memcmp(e.json, rest + name_len, e.json_len) == 0);
    }
    free(frame);
    free(payload);
    return 0;
}
