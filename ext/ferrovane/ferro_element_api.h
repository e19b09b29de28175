/*
 * What the extension offers the app side in C: the region accessors, the
 * event post, and the event writers that encode each event type's payload.
 * Safe to call from any thread. No PHP header is included here.
 */
#ifndef FERRO_ELEMENT_API_H
#define FERRO_ELEMENT_API_H

#include <stddef.h>
#include <stdint.h>

#include "ferro_element_format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 4, always (also without a region). */
uint32_t frvn_get_format_version(void);
/* The runtime flags, 0 without a region. */
uint32_t frvn_get_runtime_flags(void);
/* The runtime flags the active frame was written with (0 before the first
 * commit or without a region). A reader that decides between wrapping and
 * copying should use these, not frvn_get_runtime_flags(), which PHP may
 * change between the commit and the hand-off. */
uint32_t frvn_get_active_frame_flags(void);
/* The active buffer of the pair named by the active index (acquire), and its
 * used size through 'size' (may be NULL). NULL and 0 without a region.
 * Meant for the hand-off (FerroElement_PostTreeUpdate, on the publishing
 * thread): the bytes stay as they are until the next publish begins, or,
 * when the frame was written with double buffering (frame flags & 4), until
 * the next-but-one publish begins, which is after the next hand-off has
 * returned; a reader that keeps them longer must copy them. */
const uint8_t *frvn_get_active_flat_buffer(uint32_t *size);
const uint8_t *frvn_get_active_prop_buffer(uint32_t *size);

/* Asks PHP for a complete tree next time: +1 to the force-full-frame epoch
 * (what the reader does when a reuse record finds no node, or after it
 * dropped its tree). Nothing without a region. */
void frvn_force_full_frame(void);

/* Queues one event frame; the host's entry into the event queue. Any thread
 * may call it at any time (the main thread, PHP threads, the asynchronous
 * pool's watchdog), also while the region is being created or shut down: it
 * holds the region lifetime lock for reading and the event mutex while it
 * queues, and copies the payload, which is only lent for the call.
 * Returns 1 when queued, 0 when dropped (the caps, a payload too large for
 * the size field, no memory), when there is no region or when its shutdown
 * has begun. A NULL 'payload' is an empty one, whatever 'payload_len' says.
 * For named events (type 20, e.g. time-outs of asynchronous tasks) use
 * frvn_send_ferro_event below, which builds the payload. */
int frvn_element_post_event(uint32_t type, uint32_t callback_id, uint32_t node_id, const void *payload,
                            uint32_t payload_len);

/* Queue counters; all 0 without a region. */
typedef struct FrvnEventQueueStats {
    uint32_t depth;
    uint32_t bytes;
    uint32_t dropped;
    uint32_t max_frames;
    uint32_t max_bytes;
} FrvnEventQueueStats;
void frvn_get_event_queue_stats(FrvnEventQueueStats *stats);

/* ---- event writers (the app's side of the event road) ----------------------
 * Each builds its type's payload and posts it; each returns what the post
 * returned (1 queued, 0 lost), so callers can count lost events. Texts are
 * UTF-8 with an explicit length; a text whose length does not fit the frame
 * is refused with 0. */
int frvn_write_event(uint32_t type, uint32_t callback_id, uint32_t node_id, const void *payload, size_t payload_len);
int frvn_send_press_event(uint32_t callback_id, uint32_t node_id);
int frvn_send_long_press_event(uint32_t callback_id, uint32_t node_id);
int frvn_send_text_change_event(uint32_t callback_id, uint32_t node_id, const char *text, size_t len);
int frvn_send_toggle_change_event(uint32_t callback_id, uint32_t node_id, int value);
int frvn_send_submit_event(uint32_t callback_id, uint32_t node_id, const char *text, size_t len);
int frvn_send_slider_change_event(uint32_t callback_id, uint32_t node_id, float value);
int frvn_send_checkbox_change_event(uint32_t callback_id, uint32_t node_id, int value);
int frvn_send_radio_change_event(uint32_t callback_id, uint32_t node_id, const char *value, size_t len);
int frvn_send_select_change_event(uint32_t callback_id, uint32_t node_id, const char *value, size_t len);
int frvn_send_tab_change_event(uint32_t callback_id, uint32_t node_id, uint16_t index);
int frvn_send_sheet_dismiss_event(uint32_t callback_id, uint32_t node_id);
int frvn_send_system_back_event(void);
int frvn_send_hot_reload_event(void);
/* A named event (type 20, ids 0): 'name' and the JSON text 'json' (both
 * UTF-8, lent for the call). PHP receives "event" (when the name is not
 * empty) and "payload" (the JSON decoded as an array, [] when it is not one). */
int frvn_send_ferro_event(const char *name, size_t name_len, const char *json, size_t json_len);

#ifdef __cplusplus
}
#endif

#endif
