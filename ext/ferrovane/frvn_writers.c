/* The app's event writers: one payload encoding per event type, then a post. */
#include <stdlib.h>
#include <string.h>

#include "ferro_element_api.h"
#include "frvn_bytes.h"
#include "frvn_event_codec.h"

/* The other senders all end here. The limit is tested before the length is narrowed to 32 bits,
   and a NULL payload or a length of 0 is posted as NULL with 0. Returns 0 for a payload that is
   too long, otherwise the result of the post. */
int frvn_write_event(uint32_t type, uint32_t callback_id, uint32_t node_id, const void *payload, size_t payload_len)
{
    if (payload_len > FRVN_EV_MAX_PAYLOAD) return 0;
    if (!payload || payload_len == 0) return frvn_element_post_event(type, callback_id, node_id, NULL, 0);
    return frvn_element_post_event(type, callback_id, node_id, payload, (uint32_t)payload_len);
}

/* The callers have no position to give, so both coordinates are sent as 0.0 in an 8-byte payload. */
static int send_xy(uint32_t type, uint32_t cb, uint32_t node)
{
    uint8_t p[8];
    frvn_put_f32(p, 0.0f);
    frvn_put_f32(p + 4, 0.0f);
    return frvn_write_event(type, cb, node, p, sizeof p);
}

/* The payload is the text plus 4 bytes. The limit is compared as the maximum minus 4, because
   adding 4 to a huge length could wrap. */
static int send_text(uint32_t type, uint32_t cb, uint32_t node, const char *text, size_t len)
{
    if (len > FRVN_EV_MAX_PAYLOAD - 4) return 0;
    uint8_t small[256];
    /* A text of up to 252 bytes fits the stack buffer with its 4 extra bytes; one of 253 goes to
       the heap. */
    uint8_t *p = len + 4 <= sizeof small ? small : malloc(len + 4);
    if (!p) return 0;
    frvn_event_payload_text(p, text, (uint32_t)len);
    int ok = frvn_write_event(type, cb, node, p, len + 4);
    /* The buffer ends with this call in both cases, so the post must not keep a pointer to it. */
    if (p != small) free(p);
    return ok;
}

/* Any value other than 0 is sent as 1. */
static int send_u8(uint32_t type, uint32_t cb, uint32_t node, int value)
{
    uint8_t b = value ? 1 : 0;
    return frvn_write_event(type, cb, node, &b, 1);
}

int frvn_send_press_event(uint32_t cb, uint32_t node) { return send_xy(FRVN_EVENT_PRESS, cb, node); }
int frvn_send_long_press_event(uint32_t cb, uint32_t node) { return send_xy(FRVN_EVENT_LONG_PRESS, cb, node); }

int frvn_send_text_change_event(uint32_t cb, uint32_t node, const char *text, size_t len)
{
    return send_text(FRVN_EVENT_TEXT_CHANGE, cb, node, text, len);
}

int frvn_send_toggle_change_event(uint32_t cb, uint32_t node, int value)
{
    return send_u8(FRVN_EVENT_TOGGLE_CHANGE, cb, node, value);
}

int frvn_send_submit_event(uint32_t cb, uint32_t node, const char *text, size_t len)
{
    return send_text(FRVN_EVENT_SUBMIT, cb, node, text, len);
}

int frvn_send_slider_change_event(uint32_t cb, uint32_t node, float value)
{
    uint8_t p[4];
    frvn_put_f32(p, value);
    return frvn_write_event(FRVN_EVENT_SLIDER_CHANGE, cb, node, p, sizeof p);
}

int frvn_send_checkbox_change_event(uint32_t cb, uint32_t node, int value)
{
    return send_u8(FRVN_EVENT_CHECKBOX_CHANGE, cb, node, value);
}

int frvn_send_radio_change_event(uint32_t cb, uint32_t node, const char *value, size_t len)
{
    return send_text(FRVN_EVENT_RADIO_CHANGE, cb, node, value, len);
}

int frvn_send_select_change_event(uint32_t cb, uint32_t node, const char *value, size_t len)
{
    return send_text(FRVN_EVENT_SELECT_CHANGE, cb, node, value, len);
}

int frvn_send_tab_change_event(uint32_t cb, uint32_t node, uint16_t index)
{
    uint8_t p[2];
    frvn_put_u16(p, index);
    return frvn_write_event(FRVN_EVENT_TAB_CHANGE, cb, node, p, sizeof p);
}

int frvn_send_sheet_dismiss_event(uint32_t cb, uint32_t node)
{
    return frvn_write_event(FRVN_EVENT_SHEET_DISMISS, cb, node, NULL, 0);
}

/* These two events belong to no node, so both ids are 0. */
int frvn_send_system_back_event(void) { return frvn_write_event(FRVN_EVENT_SYSTEM_BACK, 0, 0, NULL, 0); }
int frvn_send_hot_reload_event(void) { return frvn_write_event(FRVN_EVENT_HOT_RELOAD, 0, 0, NULL, 0); }

int frvn_send_ferro_event(const char *name, size_t name_len, const char *json, size_t json_len)
{
    /* The order of the tests matters: the first keeps the subtraction in the second from wrapping,
       and the second keeps the sum in the third from wrapping. The third leaves room for the 8
       bytes that go with the two texts. */
    if (name_len > FRVN_EV_MAX_PAYLOAD || json_len > FRVN_EV_MAX_PAYLOAD - name_len ||
        name_len + json_len > FRVN_EV_MAX_PAYLOAD - 8)
        return 0;
    size_t n = 8 + name_len + json_len;
    uint8_t *p = malloc(n);
    if (!p) return 0;
    frvn_event_payload_named(p, name, (uint32_t)name_len, json, (uint32_t)json_len);
    int ok = frvn_write_event(FRVN_EVENT_FERRO, 0, 0, p, n);
    free(p);
    return ok;
}
