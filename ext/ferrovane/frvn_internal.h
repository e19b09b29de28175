/* Shared state and operations between the extension's own files. */
#ifndef FRVN_INTERNAL_H
#define FRVN_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "ferro_element_api.h"
#include "ferro_element_format.h"

/* ---- logging (standard error) ---------------------------------------------- */
void frvn_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));      /* with a line feed */
void frvn_log_nolf(const char *fmt, ...) __attribute__((format(printf, 1, 2))); /* without */

/* ---- atomics on region words ------------------------------------------------ */
#define FRVN_LOAD(p) __atomic_load_n((p), __ATOMIC_RELAXED)
#define FRVN_STORE(p, v) __atomic_store_n((p), (v), __ATOMIC_RELAXED)
#define FRVN_LOAD_ACQ(p) __atomic_load_n((p), __ATOMIC_ACQUIRE)
#define FRVN_STORE_REL(p, v) __atomic_store_n((p), (v), __ATOMIC_RELEASE)
#define FRVN_ADD(p, v) __atomic_add_fetch((p), (v), __ATOMIC_RELAXED)

/* ---- the element region ------------------------------------------------------ */

/* The live region, or NULL. Publishing threads read it without the lifetime
 * lock (publish and shutdown must not overlap); posts and waits hold the lock. */
FrvnElementRegion *frvn_region(void);
void frvn_region_read_lock(void);
void frvn_region_unlock(void);

int frvn_element_init(void);
void frvn_element_reset(void);
void frvn_element_shutdown(void);

/* Reads an environment setting as the region's init does (unset, empty or no
 * digits: the default; else strtoul with base 0, cut to 32 bits). Provided by
 * the module so that the read happens under the engine's environment lock. */
uint32_t frvn_env_u32(const char *name, uint32_t fallback);
uint32_t frvn_parse_u32_setting(const char *text, uint32_t fallback);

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

uint64_t frvn_now_ns(void); /* monotonic */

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

/* ---- event queue ---------------------------------------------------------------- */

/* Takes the next frame: 1 with *frame (malloc'd, *len bytes; the caller frees
 * it), 0 on time-out or without a region, -1 once shutdown has begun. A
 * negative timeout waits without limit. */
int frvn_event_take(int32_t timeout_ms, uint8_t **frame, size_t *len);
/* Frees every queued frame; returns how many. Caller holds the event mutex. */
uint32_t frvn_event_queue_clear_locked(FrvnElementRegion *r);

/* ---- streaming ------------------------------------------------------------------ */
void frvn_stream_forget(void); /* the region is going away: no frame is active */

/* ---- the older UI region ------------------------------------------------------- */
void fvui_shutdown(void);

#endif
