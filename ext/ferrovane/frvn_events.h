/* The event queue over the element region: the post (ferro_element_api.h)
 * and the take PHP's waits use. */
#ifndef FRVN_EVENTS_H
#define FRVN_EVENTS_H

#include <stddef.h>
#include <stdint.h>

/* Takes the next frame: 1 with *frame (malloc'd, *len bytes; the caller frees
 * it), 0 on time-out or without a region, -1 once shutdown has begun. A
 * negative timeout waits without limit. */
int frvn_event_take(int32_t timeout_ms, uint8_t **frame, size_t *len);

#endif
