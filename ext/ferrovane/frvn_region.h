/* The element region: its lifetime, the settings it is made with, type-name
 * interning and the commit of a frame. It calls nothing of the extension
 * above it: the module reads its settings, and the event queue and the
 * publisher build on it. */
#ifndef FRVN_REGION_H
#define FRVN_REGION_H

#include <stddef.h>
#include <stdint.h>

#include "ferro_element_format.h"

/* What a region is made with; the module reads it from the environment. */
typedef struct FrvnRegionSettings {
    uint32_t runtime_flags;    /* FRVN_RUNTIME_FLAGS */
    uint32_t queue_max_frames; /* FRVN_EVENT_QUEUE_MAX_FRAMES; 0: no frame cap */
    uint32_t queue_max_bytes;  /* FRVN_EVENT_QUEUE_MAX_BYTES; 0: no byte cap */
} FrvnRegionSettings;

/* 1 made (or already there), 0 out of memory. */
int frvn_element_init(const FrvnRegionSettings *settings);
/* Empties the buffers, the shadow and the event queue; nothing without a region. */
void frvn_element_reset(void);
void frvn_element_shutdown(void);

/* The live region, or NULL. Publishing threads read it without the lifetime
 * lock (publish and shutdown must not overlap); posts and waits hold the lock. */
FrvnElementRegion *frvn_region(void);
void frvn_region_read_lock(void);
void frvn_region_unlock(void);
/* Raised when a region is made and when its shutdown begins: work begun on
 * one region (a streaming frame) can tell that it is gone, also when the
 * next region is allocated at the same address. */
uint64_t frvn_region_generation(void);

/* An event frame in the region's queue (queue_head to queue_tail). The event
 * queue links and takes them; the region frees what is left at a reset and
 * at shutdown, leaving the queue's counters at 0. */
typedef struct FrvnQueuedFrame {
    struct FrvnQueuedFrame *next;
    size_t len; /* bytes of the frame: 29 + payload */
    uint8_t bytes[];
} FrvnQueuedFrame;

/* Type-name interning: an existing index, a new one, or 0 when full. */
uint16_t frvn_intern_type(const char *name, size_t len);

/* The pair a frame writes, decided once per frame from one read of the flags. */
typedef struct FrvnTarget {
    uint32_t pair;  /* 0 = A, 1 = B */
    uint32_t flags; /* runtime flags the frame is written with */
    uint8_t *flat;
    uint8_t *prop;
} FrvnTarget;
void frvn_choose_target(FrvnElementRegion *r, FrvnTarget *t);

/* Durations of a commit, in nanoseconds. */
typedef struct FrvnCommitTimes {
    uint64_t shadow_ns;
    uint64_t publish_ns;
    uint64_t post_ns;
} FrvnCommitTimes;
/* Identical to the last committed frame (the shadow)? */
int frvn_frame_is_identical(FrvnElementRegion *r, const FrvnTarget *t, uint32_t flat_len, uint32_t prop_len);
/* Raised by every commit, reset, init and shutdown: a frame cache keyed on
 * it describes the shadow exactly while it stays the same. */
uint64_t frvn_shadow_serial(void);
/* Shadow copy, commit under the tree mutex, then the app's hand-off. */
void frvn_commit_frame(FrvnElementRegion *r, const FrvnTarget *t, uint32_t flat_len, uint32_t prop_len,
                       FrvnCommitTimes *times);

/* Statistics of the last tree publish. */
typedef struct FrvnPublishStats {
    uint32_t node_count;
    uint32_t full_count;
    uint32_t reuse_count;
    uint32_t flat_size;
    uint32_t prop_size;
    uint32_t was_skip;
    uint64_t build_ns;
    uint64_t total_ns;
    uint32_t active_buf;
    uint32_t runtime_flags;
} FrvnPublishStats;
void frvn_get_last_publish_stats(FrvnPublishStats *stats);

#endif
