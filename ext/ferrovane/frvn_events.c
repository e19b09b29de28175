/* The event queue: a linked FIFO hanging off the region, bounded by a frame
 * cap and a byte cap that drop the oldest frames, and the waits on it. */
#include "frvn_events.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ferro_element_api.h"
#include "frvn_atomic.h"
#include "frvn_bytes.h"
#include "frvn_event_codec.h"
#include "frvn_log.h"
#include "frvn_region.h"

/* The true sum of the queued size fields. The region's u32 word reports it,
 * saturated; the cap test uses this 64-bit sum so that it cannot wrap. The
 * region empties the queue at a reset and at shutdown on its own: an empty
 * queue holds no bytes, so a post that finds it empty starts again at 0. */
static uint64_t g_queued_bytes;

static uint32_t saturate32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)v; }

static uint32_t frame_size_field(const FrvnQueuedFrame *f) { return frvn_get_u32(f->bytes + FRVN_EV_SIZE); }

/* Unlinks the head; caller holds the event mutex and the queue is not empty. */
static FrvnQueuedFrame *pop_head_locked(FrvnElementRegion *r)
{
    FrvnQueuedFrame *f = r->queue_head;
    r->queue_head = f->next;
    if (!r->queue_head) r->queue_tail = NULL;
    uint32_t count = FRVN_LOAD(&r->event_count);
    FRVN_STORE(&r->event_count, count ? count - 1 : 0);
    uint64_t size = frame_size_field(f);
    g_queued_bytes = g_queued_bytes >= size ? g_queued_bytes - size : 0;
    FRVN_STORE(&r->queued_bytes, saturate32(g_queued_bytes));
    FrvnQueuedFrame *head = r->queue_head;
    FRVN_STORE(&r->event_size, head ? frame_size_field(head) : 0);
    f->next = NULL;
    return f;
}

int frvn_element_post_event(uint32_t type, uint32_t callback_id, uint32_t node_id, const void *payload,
                            uint32_t payload_len)
{
    /* A frame never claims payload bytes it does not carry. */
    if (!payload) payload_len = 0;
    frvn_region_read_lock();
    FrvnElementRegion *r = frvn_region();
    if (!r) {
        frvn_region_unlock();
        return 0;
    }
    if (payload_len > FRVN_EV_MAX_PAYLOAD) {
        FRVN_ADD(&r->dropped, 1);
        frvn_log("[Ferrovane_Element ERROR] Event payload of %u bytes overflows the frame size field — DROPPED an "
                 "undelivered event: type=%d callback_id=%d node_id=%d. Anything waiting on that callback_id will "
                 "never be woken.",
                 payload_len, (int)(uint8_t)type, (int)callback_id, (int)node_id);
        frvn_region_unlock();
        return 0;
    }
    size_t frame_len = FRVN_EV_HEADER_SIZE + (size_t)payload_len;
    FrvnQueuedFrame *f = malloc(sizeof(FrvnQueuedFrame) + frame_len);
    if (!f) {
        FRVN_ADD(&r->dropped, 1);
        frvn_log("[Ferrovane_Element ERROR] Failed to allocate a %zu-byte event frame — DROPPED an undelivered "
                 "event: type=%d callback_id=%d node_id=%d. Anything waiting on that callback_id will never be "
                 "woken.",
                 (size_t)payload_len + FRVN_EV_SIZE_BASE, (int)(uint8_t)type, (int)callback_id, (int)node_id);
        frvn_region_unlock();
        return 0;
    }
    f->next = NULL;
    f->len = frame_len;
    frvn_event_frame_fill(f->bytes, (uint8_t)type, callback_id, node_id, frvn_event_timestamp_ms(), payload,
                          payload_len);
    uint64_t size = FRVN_EV_SIZE_BASE + (uint64_t)payload_len;

    pthread_mutex_lock(&r->event_mutex.mutex);
    if (FRVN_LOAD(&r->shutdown)) {
        /* Nothing is delivered once shutdown has begun: do not report the
         * frame as queued. */
        pthread_mutex_unlock(&r->event_mutex.mutex);
        free(f);
        frvn_region_unlock();
        return 0;
    }
    if (!r->queue_head) g_queued_bytes = 0;
    uint64_t frame_cap = r->frame_cap;
    uint64_t byte_cap = r->byte_cap;
    while (r->queue_head && ((frame_cap && (uint64_t)FRVN_LOAD(&r->event_count) + 1 > frame_cap) ||
                             (byte_cap && g_queued_bytes + size > byte_cap))) {
        uint32_t frames_before = FRVN_LOAD(&r->event_count);
        uint32_t bytes_before = saturate32(g_queued_bytes);
        FrvnQueuedFrame *old = pop_head_locked(r);
        uint32_t old_size = frame_size_field(old);
        uint32_t old_type = 0, old_cb = 0, old_node = 0;
        if (old_size >= FRVN_EV_SIZE_BASE) {
            old_type = old->bytes[FRVN_EV_TYPE];
            old_cb = frvn_get_u32(old->bytes + FRVN_EV_CALLBACK_ID);
            old_node = frvn_get_u32(old->bytes + FRVN_EV_NODE_ID);
        }
        uint32_t dropped = FRVN_ADD(&r->dropped, 1);
        frvn_log("[Ferrovane_Element ERROR] EVENT QUEUE FULL (%u frames / %u bytes queued; cap %u frames / %u bytes) "
                 "— DROPPED an undelivered event: type=%u callback_id=%u node_id=%u size=%u. Anything waiting on "
                 "that callback_id will never be woken. %u dropped since init.",
                 frames_before, bytes_before, r->frame_cap, r->byte_cap, old_type, old_cb, old_node, old_size, dropped);
        free(old);
    }
    if (byte_cap && size > byte_cap) {
        frvn_log("[Ferrovane_Element ERROR] Event frame is %u bytes, larger than the entire %u-byte queue budget "
                 "(type=%d callback_id=%d) — delivering it anyway, but nothing can queue behind it until it is "
                 "drained.",
                 (uint32_t)size, r->byte_cap, (int)(uint8_t)type, (int)callback_id);
    }
    if (r->queue_tail) {
        ((FrvnQueuedFrame *)r->queue_tail)->next = f;
    } else {
        r->queue_head = f;
    }
    r->queue_tail = f;
    FRVN_STORE(&r->event_count, FRVN_LOAD(&r->event_count) + 1);
    g_queued_bytes += size;
    FRVN_STORE(&r->queued_bytes, saturate32(g_queued_bytes));
    FRVN_STORE(&r->event_size, frame_size_field(r->queue_head));
    pthread_cond_signal(&r->event_cond.cond);
    pthread_mutex_unlock(&r->event_mutex.mutex);
    frvn_region_unlock();
    return 1;
}

int frvn_event_take(int32_t timeout_ms, uint8_t **frame, size_t *len)
{
    *frame = NULL;
    *len = 0;
    frvn_region_read_lock();
    FrvnElementRegion *r = frvn_region();
    if (!r) {
        frvn_region_unlock();
        return 0;
    }
    /* One deadline for the whole wait: wake-ups that find the queue empty
     * (spurious, or another waiter took the frame) do not extend it. */
    struct timespec deadline;
    if (timeout_ms > 0) frvn_deadline_after_ms(&deadline, timeout_ms);
    int timed_out = 0;
    int result;
    FrvnQueuedFrame *f = NULL;
    pthread_mutex_lock(&r->event_mutex.mutex);
    for (;;) {
        if (FRVN_LOAD(&r->shutdown)) {
            result = -1;
            break;
        }
        if (r->queue_head) {
            f = pop_head_locked(r);
            result = 1;
            break;
        }
        if (timeout_ms < 0) {
            pthread_cond_wait(&r->event_cond.cond, &r->event_mutex.mutex);
        } else if (timeout_ms == 0 || timed_out) {
            result = 0;
            break;
        } else if (pthread_cond_timedwait(&r->event_cond.cond, &r->event_mutex.mutex, &deadline) == ETIMEDOUT) {
            timed_out = 1;
        }
    }
    pthread_mutex_unlock(&r->event_mutex.mutex);
    frvn_region_unlock();
    if (f) {
        /* The frame is moved out as its bytes; the link is not part of it. */
        size_t n = f->len;
        memmove((uint8_t *)f, f->bytes, n);
        *len = n;
        *frame = (uint8_t *)f;
    }
    return result;
}

void frvn_get_event_queue_stats(FrvnEventQueueStats *s)
{
    if (!s) return;
    memset(s, 0, sizeof *s);
    frvn_region_read_lock();
    FrvnElementRegion *r = frvn_region();
    if (r) {
        s->depth = FRVN_LOAD(&r->event_count);
        s->bytes = FRVN_LOAD(&r->queued_bytes);
        s->dropped = FRVN_LOAD(&r->dropped);
        s->max_frames = r->frame_cap;
        s->max_bytes = r->byte_cap;
    }
    frvn_region_unlock();
}
