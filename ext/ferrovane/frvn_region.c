/* The element region: allocation, reset and release, the accessors the app
 * calls, type-name interning and the commit of a frame. */
#include "frvn_region.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ferro_app_entry.h"
#include "ferro_element_api.h"
#include "frvn_atomic.h"
#include "frvn_log.h"

/* Owns the one process-wide element region and moves finished frames from a writer to the reader
   of the tree. A writer picks a buffer pair with frvn_choose_target, fills it, may compare it with
   the shadow copy through frvn_frame_is_identical, and hands it to frvn_commit_frame. The commit
   refreshes the shadow, flips active_index, wakes a tree waiter and posts an update. Init and
   shutdown swap the region pointer under the write side of the lifetime lock, so the pointer stays
   put while a read lock is held. Two counters, the shadow serial and the generation, let other
   code notice that the state it relied on has been replaced. */
static FrvnElementRegion *g_region;
/* Posts and waits hold it for reading while they use the region, shutdown for
 * writing while it frees. Writers are preferred, so a stream of posts cannot
 * keep shutdown out. */
static pthread_rwlock_t g_lifetime;
/* The lock needs a non-default attribute, so it is built at run time. Every path here that takes
   it goes through this once-guard first, whichever of them runs first. */
static pthread_once_t g_lifetime_once = PTHREAD_ONCE_INIT;
/* Serialises init and shutdown with each other. */
static pthread_mutex_t g_lifecycle = PTHREAD_MUTEX_INITIALIZER;
/* Guards the name table of the region together with the cached lengths below, which must change in
   step. */
static pthread_mutex_t g_type_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Flags the active frame was written with (see frvn_choose_target). */
static uint32_t g_active_frame_flags;
/* Moves whenever the shadow stops being the frame it was. */
static uint64_t g_shadow_serial;
/* Moves when a region is made and when its shutdown begins. */
static uint64_t g_generation;

/* Compare two readings to learn whether the shadow was rewritten in between: commit, reset, init
   and shutdown all move it. The acquire load pairs with the increment, so a caller that sees the
   new number also sees what was written before it. */
uint64_t frvn_shadow_serial(void) { return __atomic_load_n(&g_shadow_serial, __ATOMIC_ACQUIRE); }
static void shadow_changed(void) { __atomic_add_fetch(&g_shadow_serial, 1, __ATOMIC_ACQ_REL); }

/* Survives the region itself, so it tells a new region from an old one even if the allocator hands
   out the same address again. */
uint64_t frvn_region_generation(void) { return __atomic_load_n(&g_generation, __ATOMIC_ACQUIRE); }
static void generation_changed(void) { __atomic_add_fetch(&g_generation, 1, __ATOMIC_ACQ_REL); }

/* ---- lifetime lock ---------------------------------------------------------------- */

static void lifetime_init(void)
{
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    /* The non-recursive kind is the one for which glibc really prefers writers. In return a thread
       must not take the read lock twice: with a writer waiting in between, the second attempt
       would deadlock. */
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&g_lifetime, &attr);
    pthread_rwlockattr_destroy(&attr);
}

FrvnElementRegion *frvn_region(void) { return __atomic_load_n(&g_region, __ATOMIC_ACQUIRE); }

/* Load the region pointer after this call, not before, and test it for NULL: the lock stops the
   region from being freed, but does not promise that there is one. Pair it with frvn_region_unlock
   even when the pointer is NULL. */
void frvn_region_read_lock(void)
{
    pthread_once(&g_lifetime_once, lifetime_init);
    pthread_rwlock_rdlock(&g_lifetime);
}

void frvn_region_unlock(void) { pthread_rwlock_unlock(&g_lifetime); }

/* ---- accessors ------------------------------------------------------------------------ */

uint32_t frvn_get_format_version(void) { return FRVN_FORMAT_VERSION; }

uint32_t frvn_get_runtime_flags(void)
{
    FrvnElementRegion *r = frvn_region();
    return r ? FRVN_LOAD(&r->runtime_flags) : 0;
}

/* Differs from the runtime flags between a change of those flags and the next commit, because it
   describes the frame already published. A reader that decodes the active buffers needs this
   value. */
uint32_t frvn_get_active_frame_flags(void)
{
    FrvnElementRegion *r = frvn_region();
    return r ? FRVN_LOAD_ACQ(&g_active_frame_flags) : 0;
}

/* Returns a pointer into the region, not a copy, so it ends with the region. Without a region the
   result is NULL and the size 0; size itself may be NULL. */
static const uint8_t *active_buffer(int prop, uint32_t *size)
{
    FrvnElementRegion *r = frvn_region();
    if (!r) {
        if (size) *size = 0;
        return NULL;
    }
    /* Pairs with the release store in frvn_commit_frame: whoever sees the new index also sees the
       sizes and bytes stored before it. It is loaded once so that size and pointer belong to the
       same pair. */
    uint32_t active = FRVN_LOAD_ACQ(&r->active_index);
    if (active == 0) {
        if (size) *size = FRVN_LOAD(prop ? &r->prop_size_a : &r->flat_size_a);
        return prop ? r->prop_a : r->flat_a;
    }
    if (size) *size = FRVN_LOAD(prop ? &r->prop_size_b : &r->flat_size_b);
    return prop ? r->prop_b : r->flat_b;
}

const uint8_t *frvn_get_active_flat_buffer(uint32_t *size) { return active_buffer(0, size); }
const uint8_t *frvn_get_active_prop_buffer(uint32_t *size) { return active_buffer(1, size); }

/* ---- lifecycle ------------------------------------------------------------------------ */

static void free_buffers(FrvnElementRegion *r)
{
    free(r->flat_a);
    free(r->prop_a);
    free(r->flat_b);
    free(r->prop_b);
    free(r->shadow_flat);
    free(r->shadow_prop);
}

/* Frees every queued frame; returns how many. Caller holds the event mutex. */
static uint32_t queue_clear_locked(FrvnElementRegion *r)
{
    uint32_t n = 0;
    FrvnQueuedFrame *f = r->queue_head;
    while (f) {
        /* The link has to be read before the frame that holds it is freed. */
        FrvnQueuedFrame *next = f->next;
        free(f);
        n++;
        f = next;
    }
    r->queue_head = NULL;
    r->queue_tail = NULL;
    FRVN_STORE(&r->event_count, 0);
    FRVN_STORE(&r->queued_bytes, 0);
    FRVN_STORE(&r->event_size, 0);
    return n;
}

/* Returns 1 when a region exists afterwards and 0 when memory ran out. If one existed already it
   is kept, and the new settings are not applied. */
int frvn_element_init(const FrvnRegionSettings *settings)
{
    pthread_once(&g_lifetime_once, lifetime_init);
    pthread_mutex_lock(&g_lifecycle);
    if (frvn_region()) {
        pthread_mutex_unlock(&g_lifecycle);
        frvn_log("[Ferrovane_Element] Element region already initialized");
        return 1;
    }
    /* Zeroed memory gives the starting state: empty queue, sizes 0, active pair A. It also leaves
       buffer pointers not yet allocated at NULL, so the failure path can free all six without
       knowing how far it got. */
    FrvnElementRegion *r = calloc(1, sizeof *r);
    if (!r) {
        pthread_mutex_unlock(&g_lifecycle);
        frvn_log("[Ferrovane_Element ERROR] Failed to allocate element region");
        return 0;
    }
    r->magic = FRVN_ELEMENT_MAGIC;
    r->format_version = FRVN_FORMAT_VERSION;
    r->runtime_flags = settings->runtime_flags;
    r->alive = 1;
    r->frame_cap = settings->queue_max_frames;
    r->byte_cap = settings->queue_max_bytes;

    r->flat_a = malloc(FRVN_BUFFER_SIZE);
    r->prop_a = malloc(FRVN_BUFFER_SIZE);
    if (!r->flat_a || !r->prop_a) {
        frvn_log("[Ferrovane_Element ERROR] Failed to allocate buffers");
        goto fail;
    }
    r->flat_b = malloc(FRVN_BUFFER_SIZE);
    r->prop_b = malloc(FRVN_BUFFER_SIZE);
    if (!r->flat_b || !r->prop_b) {
        frvn_log("[Ferrovane_Element ERROR] Failed to allocate Phase 3 B buffers");
        goto fail;
    }
    r->shadow_flat = calloc(1, FRVN_BUFFER_SIZE);
    r->shadow_prop = calloc(1, FRVN_BUFFER_SIZE);
    if (!r->shadow_flat || !r->shadow_prop) {
        frvn_log("[Ferrovane_Element ERROR] Failed to allocate shadow buffers");
        goto fail;
    }

    /* Event waits measure their deadline on the monotonic clock, so clock
     * changes neither stretch nor cut a wait. */
    pthread_condattr_t cattr;
    pthread_condattr_init(&cattr);
    /* Both condition variables are made from this attribute, so an absolute deadline for a timed
       wait on either must be computed from CLOCK_MONOTONIC, not from the wall clock. */
    pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
    pthread_mutex_init(&r->tree_mutex.mutex, NULL);
    pthread_cond_init(&r->tree_cond.cond, &cattr);
    pthread_mutex_init(&r->event_mutex.mutex, NULL);
    pthread_cond_init(&r->event_cond.cond, &cattr);
    pthread_condattr_destroy(&cattr);

    /* This global outlives a region, so the flags of the last frame of a previous region are
       cleared before the new one becomes visible. */
    __atomic_store_n(&g_active_frame_flags, 0, __ATOMIC_RELEASE);
    shadow_changed();
    generation_changed();
    pthread_rwlock_wrlock(&g_lifetime);
    /* Stored last, when buffers, mutexes and condition variables are ready, because other threads
       may use the region from this moment on. */
    __atomic_store_n(&g_region, r, __ATOMIC_RELEASE);
    pthread_rwlock_unlock(&g_lifetime);
    pthread_mutex_unlock(&g_lifecycle);

    frvn_log("[Ferrovane_Element] Element region initialized (region=%p flat=%p prop=%p format_version=%u "
             "runtime_flags=0x%08x event_queue_cap=%u frames/%u bytes)",
             (void *)r, (void *)r->flat_a, (void *)r->prop_a, FRVN_FORMAT_VERSION, r->runtime_flags, r->frame_cap,
             r->byte_cap);
    /* Called after both locks are released, so the bridge may take the lifetime lock from within
       this call. */
    FerroElement_RegisterRegion(r);
    frvn_log("[Ferrovane_Element] Registered element region with ferro bridge");
    return 1;

/* Reached only from the buffer allocations, before the mutexes and condition variables are
   initialised, so there is only memory to give back. */
fail:
    free_buffers(r);
    free(r);
    pthread_mutex_unlock(&g_lifecycle);
    return 0;
}

/* Empties the region but keeps its memory, type names and version number. It does nothing without
   a region. */
void frvn_element_reset(void)
{
    FrvnElementRegion *r = frvn_region();
    if (!r) return;
    pthread_mutex_lock(&r->tree_mutex.mutex);
    /* Lock order is tree mutex first, then event mutex. Code that holds both must keep to it, or
       it can deadlock with a reset. */
    pthread_mutex_lock(&r->event_mutex.mutex);
    FRVN_STORE(&r->flat_size_a, 0);
    FRVN_STORE(&r->prop_size_a, 0);
    FRVN_STORE(&r->node_count, 0);
    uint32_t discarded = queue_clear_locked(r);
    /* A cleared shadow never matches, so the next frame always commits. */
    FRVN_STORE(&r->shadow_nodes, 0);
    FRVN_STORE(&r->shadow_flat_size, 0);
    FRVN_STORE(&r->shadow_prop_size, 0);
    shadow_changed();
    uint32_t epoch = FRVN_ADD(&r->force_full_epoch, 1);
    pthread_mutex_unlock(&r->event_mutex.mutex);
    pthread_mutex_unlock(&r->tree_mutex.mutex);
    if (discarded) frvn_log("[Ferrovane_Element] Element reset discarded %u undelivered event(s)", discarded);
    frvn_log("[Ferrovane_Element] Element region reset (buffers cleared, shadow cleared, version preserved at %u, "
             "force_full_frame_epoch=%u)",
             FRVN_LOAD(&r->version), epoch);
}

/* Works in stages: flag and wake the waiters, unregister from the bridge, pause, then take the
   write lock and free. The lifecycle mutex is held throughout, so an init called meanwhile waits
   and then builds a fresh region. */
void frvn_element_shutdown(void)
{
    pthread_once(&g_lifetime_once, lifetime_init);
    pthread_mutex_lock(&g_lifecycle);
    FrvnElementRegion *r = frvn_region();
    if (!r) {
        pthread_mutex_unlock(&g_lifecycle);
        return;
    }
    /* The flag is set and the waiters are woken under the event mutex: a
     * waiter tests the flag under the same mutex before it sleeps, so it
     * either sees the flag or is asleep when the broadcast comes. */
    pthread_mutex_lock(&r->event_mutex.mutex);
    FRVN_STORE(&r->shutdown, 1);
    FRVN_STORE(&r->alive, 0);
    pthread_cond_broadcast(&r->event_cond.cond);
    pthread_mutex_unlock(&r->event_mutex.mutex);
    pthread_mutex_lock(&r->tree_mutex.mutex);
    pthread_cond_broadcast(&r->tree_cond.cond);
    pthread_mutex_unlock(&r->tree_mutex.mutex);
    generation_changed(); /* a streaming frame of this region cannot go on */

    FerroElement_UnregisterRegion();
    /* 200 * 1000 microseconds are 0.2 seconds. The pause comes before the write lock is requested,
       so posts and waits can still get the read lock and finish. What holds back the freeing is
       the lock below, not this delay. */
    usleep(200 * 1000);

    /* Blocks until each read holder has let go. The waiters had to be woken earlier for this
       reason: one still asleep with the read lock held would keep shutdown here. */
    pthread_rwlock_wrlock(&g_lifetime);
    pthread_mutex_lock(&r->event_mutex.mutex);
    uint32_t discarded = queue_clear_locked(r);
    pthread_mutex_unlock(&r->event_mutex.mutex);
    if (discarded) frvn_log("[Ferrovane_Element] Discarded %u undelivered event(s) at shutdown", discarded);
    pthread_mutex_destroy(&r->tree_mutex.mutex);
    pthread_cond_destroy(&r->tree_cond.cond);
    pthread_mutex_destroy(&r->event_mutex.mutex);
    pthread_cond_destroy(&r->event_cond.cond);
    free_buffers(r);
    /* Cleared while the write lock is held, so the next thread to get the read lock finds NULL and
       not the freed region. */
    __atomic_store_n(&g_region, NULL, __ATOMIC_RELEASE);
    shadow_changed();
    free(r);
    pthread_rwlock_unlock(&g_lifetime);
    pthread_mutex_unlock(&g_lifecycle);
    frvn_log("[Ferrovane_Element] Element region destroyed");
}

/* ---- type names ------------------------------------------------------------------------ */

/* Lengths of the interned names, kept beside the table so that a lookup
 * compares bytes only where the length matches. Guarded by the type mutex;
 * valid for the first g_type_lens_count names of the current region. */
static uint16_t g_type_lens[FRVN_TYPE_MAX];
static unsigned g_type_lens_count;
static const FrvnElementRegion *g_type_lens_region;

/* Returns the index of the name, adding it if it is new. Names match by exact length and bytes,
   and the input needs no terminating NUL. Index 0 belongs to the first name and is also the result
   when there is no region, the table is full or the name does not fit. */
uint16_t frvn_intern_type(const char *name, size_t len)
{
    FrvnElementRegion *r = frvn_region();
    if (!r) return 0;
    pthread_mutex_lock(&g_type_mutex);
    unsigned count = r->type_count;
    if (g_type_lens_region != r || g_type_lens_count != count) {
        /* A new region (or a table we did not fill): measure it again. */
        for (unsigned i = 0; i < count; i++) {
            /* An offset outside the name area is not followed; its length is recorded as 0xFFFF
               instead. For the others strnlen stops at the end of the area even if no NUL is
               found. */
            unsigned off = r->type_offsets[i];
            g_type_lens[i] = off > FRVN_TYPE_AREA_SIZE - 1
                                 ? 0xFFFF
                                 : (uint16_t)strnlen(r->type_table + off, FRVN_TYPE_AREA_SIZE - off);
        }
        g_type_lens_region = r;
        g_type_lens_count = count;
    }
    for (unsigned i = 0; i < count; i++) {
        if (g_type_lens[i] == len && memcmp(r->type_table + r->type_offsets[i], name, len) == 0) {
            pthread_mutex_unlock(&g_type_mutex);
            return (uint16_t)i;
        }
    }
    uint16_t result = 0;
    if (count < FRVN_TYPE_MAX) {
        size_t off = 0;
        /* Names lie back to back, each with its NUL. With "text" at offset 0 the next name starts
           at 0 + 4 + 1 = 5, and with "row" placed there the one after starts at 5 + 3 + 1 = 9. */
        if (count > 0) off = (size_t)r->type_offsets[count - 1] + g_type_lens[count - 1] + 1;
        /* The first test keeps the offset within the 16 bits it is stored in, the second leaves
           one byte for the NUL. A name that fails either is not added, and the table stays as it
           was. */
        if (off <= 65535 && off + len <= FRVN_TYPE_AREA_SIZE - 1) {
            memcpy(r->type_table + off, name, len);
            r->type_table[off + len] = '\0';
            r->type_offsets[count] = (uint16_t)off;
            g_type_lens[count] = (uint16_t)len;
            g_type_lens_count = count + 1;
            /* Published last with release order, so a reader that loads the count with acquire
               finds the bytes and offset of each name it covers complete. */
            __atomic_store_n(&r->type_count, (uint8_t)(count + 1), __ATOMIC_RELEASE);
            result = (uint16_t)count;
        }
    }
    pthread_mutex_unlock(&g_type_mutex);
    return result;
}

/* The read lock keeps the region alive during the increment. Without a region the request is
   dropped, not remembered for the next one. */
void frvn_force_full_frame(void)
{
    frvn_region_read_lock();
    FrvnElementRegion *r = frvn_region();
    if (r) FRVN_ADD(&r->force_full_epoch, 1);
    frvn_region_unlock();
}

/* ---- frames ------------------------------------------------------------------------------ */

void frvn_choose_target(FrvnElementRegion *r, FrvnTarget *t)
{
    /* Read once and carried in the target, so the commit records the flags this frame was written
       with even if the runtime flags change while it is being built. */
    t->flags = FRVN_LOAD(&r->runtime_flags);
    uint32_t active = FRVN_LOAD_ACQ(&r->active_index);
    if (t->flags & FRVN_FLAG_DOUBLE_BUFFER) {
        /* Picks the pair not being shown: active 0 gives 1, active 1 gives 0. */
        t->pair = 1 - active;
    } else if (active == 0 && (FRVN_LOAD(&g_active_frame_flags) & FRVN_FLAG_DOUBLE_BUFFER)) {
        /* Double buffering was just switched off while pair A is the active,
         * wrapped pair the reader may still be decoding: write B this once;
         * the frames after it go to A again. */
        t->pair = 1;
    } else {
        /* After the one-off write to B, its commit has stored flags without the double-buffer bit
           and made pair 1 active, so the next call lands here and returns to A. From then on
           active is 0 with the bit clear, and A is written each time. */
        t->pair = 0;
    }
    t->flat = t->pair ? r->flat_b : r->flat_a;
    t->prop = t->pair ? r->prop_b : r->prop_a;
}

/* The frame must already be written to the target, and the call must come before the commit, which
   makes the shadow equal to it. The size tests come first because they are cheap and because the
   byte comparison needs equal lengths. */
int frvn_frame_is_identical(FrvnElementRegion *r, const FrvnTarget *t, uint32_t flat_len, uint32_t prop_len)
{
    if (FRVN_LOAD(&r->shadow_nodes) != flat_len / FRVN_NODE_SIZE) return 0;
    if (FRVN_LOAD(&r->shadow_flat_size) != flat_len) return 0;
    if (FRVN_LOAD(&r->shadow_prop_size) != prop_len) return 0;
    if (memcmp(r->shadow_flat, t->flat, flat_len) != 0) return 0;
    if (prop_len && memcmp(r->shadow_prop, t->prop, prop_len) != 0) return 0;
    return 1;
}

/* Both lengths must fit in FRVN_BUFFER_SIZE, the size of the shadow buffers; they are not checked
   here. The target must be completely written, since the reader may use it as soon as the index
   flips. */
void frvn_commit_frame(FrvnElementRegion *r, const FrvnTarget *t, uint32_t flat_len, uint32_t prop_len,
                       FrvnCommitTimes *times)
{
    uint64_t t0 = frvn_now_ns();
    /* The shadow is a copy because the target buffer itself will be overwritten by a later frame
       and could not serve for comparison then. */
    memcpy(r->shadow_flat, t->flat, flat_len);
    if (prop_len) memcpy(r->shadow_prop, t->prop, prop_len);
    FRVN_STORE(&r->shadow_nodes, flat_len / FRVN_NODE_SIZE);
    FRVN_STORE(&r->shadow_flat_size, flat_len);
    FRVN_STORE(&r->shadow_prop_size, prop_len);
    shadow_changed();
    uint64_t t1 = frvn_now_ns();

    /* Index and version change under the mutex that belongs to tree_cond, so a waiter that checks
       them under it before sleeping cannot miss the signal. */
    pthread_mutex_lock(&r->tree_mutex.mutex);
    if (t->pair == 0) {
        FRVN_STORE(&r->flat_size_a, flat_len);
        FRVN_STORE(&r->prop_size_a, prop_len);
    } else {
        FRVN_STORE(&r->flat_size_b, flat_len);
        FRVN_STORE(&r->prop_size_b, prop_len);
    }
    FRVN_STORE(&r->node_count, flat_len / FRVN_NODE_SIZE);
    FRVN_STORE(&g_active_frame_flags, t->flags);
    /* Release order makes this the hand-over point: frame bytes, sizes and flags are stored above
       it, and a reader that acquires the new index sees them all. Moving one of those stores below
       this line would break that. */
    FRVN_STORE_REL(&r->active_index, t->pair);
    FRVN_ADD(&r->version, 1);
    pthread_cond_signal(&r->tree_cond.cond);
    pthread_mutex_unlock(&r->tree_mutex.mutex);
    uint64_t t2 = frvn_now_ns();

    /* Posted after the tree mutex is released, so a receiver that needs this mutex is not blocked
       by the commit. */
    FerroElement_PostTreeUpdate();
    uint64_t t3 = frvn_now_ns();
    if (times) {
        /* The three spans adjoin: copying the shadow, switching the frame including any wait for
           the tree mutex, and the post. */
        times->shadow_ns = t1 - t0;
        times->publish_ns = t2 - t1;
        times->post_ns = t3 - t2;
    }
}

/* The struct is zeroed first, so without a region the caller gets zeros and not stale values. The
   values are separate loads, not one snapshot. */
void frvn_get_last_publish_stats(FrvnPublishStats *s)
{
    if (!s) return;
    memset(s, 0, sizeof *s);
    FrvnElementRegion *r = frvn_region();
    if (!r) return;
    uint32_t active = FRVN_LOAD_ACQ(&r->active_index);
    s->node_count = FRVN_LOAD(&r->node_count);
    s->full_count = FRVN_LOAD(&r->last_full_count);
    s->reuse_count = FRVN_LOAD(&r->last_reuse_count);
    /* Only the sizes exist per pair, so they follow the active index; the other figures are kept
       once per region. */
    s->flat_size = FRVN_LOAD(active ? &r->flat_size_b : &r->flat_size_a);
    s->prop_size = FRVN_LOAD(active ? &r->prop_size_b : &r->prop_size_a);
    s->was_skip = FRVN_LOAD(&r->last_was_skip);
    s->build_ns = FRVN_LOAD(&r->last_build_ns);
    s->total_ns = FRVN_LOAD(&r->last_total_ns);
    s->active_buf = active;
    s->runtime_flags = FRVN_LOAD(&r->runtime_flags);
}
