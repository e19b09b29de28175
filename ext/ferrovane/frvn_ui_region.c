/* The older UI region: one shared mapping with a double-buffered tree
 * stream, a patch stream and a one-slot event area. Nothing in the app reads
 * it; PHP can still fill it. */
#include "frvn_ui_region.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "ferro_app_entry.h"
#include "ferro_element_format.h"
#include "frvn_atomic.h"
#include "frvn_bytes.h"
#include "frvn_log.h"
#include "frvn_props.h"

/* Base of the mapping, NULL while there is no region. It is set only once the header and its locks
   are ready, and set back to NULL before the unmap. */
static uint8_t *g_ui;
/* Number of the last tree published, set back to 0 by fvui_init and fvui_shutdown. A stream
   carries this number plus one, so the first tree of a region is number 1. */
static uint32_t g_tree_seq;
static uint32_t g_patch_seq; /* counted for the life of the process */
/* Waits hold it for reading while they use the mapping, shutdown for writing
 * before it destroys the locks and unmaps, so no waiter is left inside a
 * condition that is being destroyed. */
static pthread_rwlock_t g_ui_lifetime = PTHREAD_RWLOCK_INITIALIZER;
/* Makes fvui_init and fvui_shutdown exclude each other. Where both locks are needed it is taken
   before g_ui_lifetime; keep that order, or the two could deadlock. */
static pthread_mutex_t g_ui_lifecycle = PTHREAD_MUTEX_INITIALIZER;

static FrvnUIRegionHeader *hdr(void) { return (FrvnUIRegionHeader *)g_ui; }

uintptr_t fvui_region_address(void) { return (uintptr_t)__atomic_load_n(&g_ui, __ATOMIC_ACQUIRE); }

/* Returns 1 when the region exists afterwards, whether this call made it or an earlier one did,
   and 0 when the mapping fails. */
int fvui_init(void)
{
    pthread_mutex_lock(&g_ui_lifecycle);
    if (g_ui) {
        pthread_mutex_unlock(&g_ui_lifecycle);
        frvn_log_nolf("[Ferrovane_UI] UI region already initialized");
        return 1;
    }
    /* An anonymous mapping starts zero-filled. The header fields not set below, such as the
       versions, active_tree, shutdown and event_pending, rely on that for their start values. */
    void *m = mmap(NULL, FRVN_UI_REGION_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        pthread_mutex_unlock(&g_ui_lifecycle);
        frvn_log_nolf("[Ferrovane_UI ERROR] mmap failed: %s", strerror(errno));
        return 0;
    }
    FrvnUIRegionHeader *h = m;
    h->magic = FRVN_UI_MAGIC;
    h->tree_offset = FRVN_UI_TREE_AREA;
    h->patch_offset = FRVN_UI_PATCH_AREA;
    h->event_offset = FRVN_UI_EVENT_AREA;
    h->alive = 1;
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    /* The attribute lets the locks be used from any process that shares the mapping; the default
       covers the threads of one process only. */
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    /* Timed waits then follow the monotonic clock, so setting the wall clock neither shortens nor
       stretches them. The deadline handed to pthread_cond_timedwait must come from the same clock. */
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_mutex_init(&h->event_mutex.mutex, &ma);
    pthread_cond_init(&h->event_cond.cond, &ca);
    pthread_mutex_init(&h->publish_mutex.mutex, &ma);
    pthread_cond_init(&h->publish_cond.cond, &ca);
    pthread_mutexattr_destroy(&ma);
    pthread_condattr_destroy(&ca);
    g_tree_seq = 0;
    /* The pointer appears only after the mutexes and conditions are initialised. A wait that took
       the read lock earlier sees NULL and returns 0; a later one finds a complete header. */
    pthread_rwlock_wrlock(&g_ui_lifetime);
    __atomic_store_n(&g_ui, (uint8_t *)m, __ATOMIC_RELEASE);
    pthread_rwlock_unlock(&g_ui_lifetime);
    pthread_mutex_unlock(&g_ui_lifecycle);
    frvn_log_nolf("[Ferrovane_UI] UI shared region initialized (%zu bytes at %p)", (size_t)FRVN_UI_REGION_SIZE, m);
    FerroUI_RegisterRegion(m);
    frvn_log_nolf("[Ferrovane_UI] Registered region with ferro bridge via FerroUI_RegisterRegion");
    return 1;
}

/* ---- tree stream ------------------------------------------------------------------ */

static void put_f32(FrvnPropWriter *w, float f)
{
    uint8_t b[4];
    frvn_put_f32(b, f);
    frvn_pw_bytes(w, b, 4);
}

/* A size in the UI stream: a string gives 0 and the mode of its exact word. */
static void ui_size(FrvnPropWriter *w, zval *v)
{
    float value = 0.0f;
    uint8_t mode = FRVN_SIZE_WRAP;
    if (v && Z_TYPE_P(v) == IS_STRING) {
        zend_string *s = Z_STR_P(v);
        mode = zend_string_equals_literal(s, "wrap")      ? FRVN_SIZE_WRAP
               : zend_string_equals_literal(s, "fill")    ? FRVN_SIZE_FILL
               : zend_string_equals_literal(s, "percent") ? FRVN_SIZE_PERCENT
                                                          : FRVN_SIZE_FIXED;
    } else if (v) {
        value = frvn_zval_to_number(v);
        mode = FRVN_SIZE_FIXED;
    }
    put_f32(w, value);
    frvn_pw_u8(w, mode);
}

/* Writes four floats whatever the input looks like, which keeps the layout block at a fixed size. */
static void ui_edges(FrvnPropWriter *w, zval *v)
{
    float e[4];
    frvn_zval_to_edges(v, 1, e);
    for (int i = 0; i < 4; i++) put_f32(w, e[i]);
}

/* The fallback stands in for a missing key only; a value that is found goes through the number
   conversion. */
static float num_or(HashTable *ht, const char *key, float fallback)
{
    zval *v = frvn_find(ht, key);
    return v ? frvn_zval_to_number(v) : fallback;
}

static uint8_t code_of(HashTable *ht, const char *key)
{
    zval *v = frvn_find(ht, key);
    return v ? frvn_zval_to_code(v) : 0;
}

/* The block has a fixed size and no keys, so order is its whole format. Two sizes of 5 bytes,
   eight edge floats (32), grow and shrink (8), three codes (3), the gap (4) and the safe area (1)
   make 58 bytes. FRVN_UI_LAYOUT_BLOCK must equal that sum, because fvui_patch writes that many
   zeros for a missing layout. */
static void ui_layout_block(FrvnPropWriter *w, HashTable *l)
{
    ui_size(w, frvn_find(l, "width"));
    ui_size(w, frvn_find(l, "height"));
    ui_edges(w, frvn_find(l, "padding"));
    ui_edges(w, frvn_find(l, "margin"));
    put_f32(w, num_or(l, "flex_grow", 0.0f));
    put_f32(w, num_or(l, "flex_shrink", 1.0f));
    frvn_pw_u8(w, code_of(l, "align_self"));
    frvn_pw_u8(w, code_of(l, "align_items"));
    frvn_pw_u8(w, code_of(l, "justify_content"));
    put_f32(w, num_or(l, "gap", 0.0f));
    frvn_pw_u8(w, code_of(l, "safe_area"));
}

/* Six fields of 4 bytes, 24 in all, which FRVN_UI_STYLE_BLOCK has to match. When both background
   keys are present, bg_color wins. A missing border colour becomes opaque black and a missing
   opacity 1.0, while the other fields fall back to 0. */
static void ui_style_block(FrvnPropWriter *w, HashTable *s)
{
    zval *bg = frvn_find(s, "bg_color");
    if (!bg) bg = frvn_find(s, "background_color");
    frvn_pw_u32(w, bg ? frvn_zval_to_color(bg) : 0);
    put_f32(w, num_or(s, "border_radius", 0.0f));
    put_f32(w, num_or(s, "border_width", 0.0f));
    zval *bc = frvn_find(s, "border_color");
    frvn_pw_u32(w, bc ? frvn_zval_to_color(bc) : 0xFF000000u);
    put_f32(w, num_or(s, "opacity", 1.0f));
    put_f32(w, num_or(s, "elevation", 0.0f));
}

/* Writes in pieces of at most 64 bytes: 100 zeros go out as 64 and then 36. */
static void zeros(FrvnPropWriter *w, size_t n)
{
    static const uint8_t z[64];
    while (n) {
        size_t k = n < sizeof z ? n : sizeof z;
        frvn_pw_bytes(w, z, k);
        n -= k;
    }
}

/* A value of any other type counts as absent, so a string under "style" is treated like a missing
   style. */
static HashTable *arr(zval *v) { return v && Z_TYPE_P(v) == IS_ARRAY ? Z_ARRVAL_P(v) : NULL; }

/* Writes a node and then its subtree, depth first, each parent ahead of its children. It returns 0
   on overflow or when a node is not an array, and that 0 passes up through every level, so one bad
   child fails the whole render. */
static int ui_node(FrvnPropWriter *w, zval *node, uint32_t *next_id)
{
    ZVAL_DEREF(node);
    if (Z_TYPE_P(node) != IS_ARRAY) return 0;
    HashTable *ht = Z_ARRVAL_P(node);
    zval *id = frvn_find(ht, "id");
    /* The counter moves only for nodes without an id of their own. A root without one, a child
       with id 7 and a second child without one get 1, 7 and 2. */
    frvn_pw_u32(w, id ? frvn_zval_to_id(id) : (*next_id)++);
    zval *type = frvn_find(ht, "type");
    const char *tn = "column";
    size_t tl = 6;
    if (type && Z_TYPE_P(type) == IS_STRING) {
        tn = Z_STRVAL_P(type);
        /* The length field has 16 bits, so a longer name is cut to what the field can state;
           otherwise the length and the bytes that follow would disagree. */
        tl = Z_STRLEN_P(type) > 65535 ? 65535 : Z_STRLEN_P(type);
    }
    frvn_pw_u16(w, (uint16_t)tl);
    frvn_pw_bytes(w, tn, tl);
    HashTable *layout = arr(frvn_find(ht, "layout"));
    HashTable *style = arr(frvn_find(ht, "style"));
    HashTable *props = arr(frvn_find(ht, "props"));
    /* The three flags come before the callbacks and tell which of the optional blocks follow them,
       in this same order. */
    frvn_pw_u8(w, layout != NULL);
    frvn_pw_u8(w, style != NULL);
    frvn_pw_u8(w, props != NULL);
    zval *p = frvn_find(ht, "on_press");
    if (!p) p = frvn_find(ht, "onPress");
    zval *lp = frvn_find(ht, "on_long_press");
    if (!lp) lp = frvn_find(ht, "onLongPress");
    frvn_pw_u32(w, p ? frvn_zval_to_id(p) : 0);
    frvn_pw_u32(w, lp ? frvn_zval_to_id(lp) : 0);
    if (layout) ui_layout_block(w, layout);
    if (style) ui_style_block(w, style);
    if (props) fvui_write_generic_props(w, props);

    HashTable *children = arr(frvn_find(ht, "children"));
    uint32_t n = children ? zend_hash_num_elements(children) : 0;
    if (n > 65535) {
        php_error_docref(NULL, E_WARNING, "Too many children (%u, max 65535) — truncating", n);
        n = 65535;
    }
    frvn_pw_u16(w, (uint16_t)n);
    /* Stops here once the buffer is full, rather than walking a large subtree whose output would
       be thrown away. */
    if (w->overflow) return 0;
    if (!children) return 1;
    uint32_t written = 0;
    zval *child;
    ZEND_HASH_FOREACH_VAL_IND(children, child)
    {
        if (written == n) break; /* only as many as the count says */
        if (!ui_node(w, child, next_id)) return 0;
        written++;
    }
    ZEND_HASH_FOREACH_END();
    return !w->overflow;
}

/* Call it after the new values are stored. A thread that checks the version under this mutex
   before waiting then either sees the new version or is already waiting when the broadcast comes. */
static void signal_publish(FrvnUIRegionHeader *h)
{
    pthread_mutex_lock(&h->publish_mutex.mutex);
    pthread_cond_broadcast(&h->publish_cond.cond);
    pthread_mutex_unlock(&h->publish_mutex.mutex);
}

/* Writes the tree into the buffer that is not active and switches over only when all of it fitted.
   The region must exist, and calls must not overlap, because the target buffer and g_tree_seq are
   chosen without a lock. */
int fvui_render(HashTable *tree)
{
    FrvnUIRegionHeader *h = hdr();
    uint64_t t0 = frvn_now_ns();
    /* With buffer 0 active, the target is 1, and writing starts one FRVN_UI_TREE_BUFFER_SIZE into
       the tree area. */
    uint32_t target = 1 - FRVN_LOAD(&h->active_tree);
    FrvnPropWriter w;
    frvn_pw_init(&w, g_ui + FRVN_UI_TREE_AREA + (size_t)target * FRVN_UI_TREE_BUFFER_SIZE, FRVN_UI_TREE_BUFFER_SIZE);
    frvn_pw_u32(&w, FRVN_UI_MAGIC);
    frvn_pw_u32(&w, g_tree_seq + 1);
    frvn_pw_u32(&w, 0);
    uint32_t next_id = 1;
    zval root;
    ZVAL_ARR(&root, tree);
    /* On failure the active index, the size, the version and g_tree_seq all keep their values, so
       the tree published before stays current. */
    if (!ui_node(&w, &root, &next_id) || w.overflow) {
        frvn_log_nolf("[Ferrovane_UI ERROR] Failed to serialize tree (overflow=%d)", w.overflow ? 1 : 0);
        php_error_docref(NULL, E_WARNING, "Failed to serialize UI tree (too large?)");
        return 0;
    }
    g_tree_seq++;
    uint64_t t1 = frvn_now_ns();
    FRVN_STORE(&h->active_tree, target);
    FRVN_STORE(&h->tree_size, (uint32_t)w.len);
    /* The version goes up last, once the index and the size describe the new tree, and the wake-up
       follows it. */
    FRVN_ADD(&h->tree_version, 1);
    signal_publish(h);
    uint64_t t2 = frvn_now_ns();
    frvn_log_nolf("[Ferrovane_UI] BENCH_C ui_render: serialize=%.3fms signal=%.3fms bytes=%zu", (double)(t1 - t0) / 1e6,
                  (double)(t2 - t1) / 1e6, w.len);
    return 1;
}

/* ---- patch stream --------------------------------------------------------------------- */

static uint8_t op_code(zend_string *op)
{
    if (zend_string_equals_literal(op, "update_props")) return 1;
    if (zend_string_equals_literal(op, "update_layout")) return 2;
    if (zend_string_equals_literal(op, "update_style")) return 3;
    if (zend_string_equals_literal(op, "update_callbacks")) return 4;
    return 0;
}

/* Turns the list into one stream in the single patch buffer, so each call writes over the stream
   before it. Like fvui_render, it needs an existing region and calls that do not overlap. */
int fvui_patch(HashTable *patches)
{
    FrvnUIRegionHeader *h = hdr();
    FrvnPropWriter w;
    frvn_pw_init(&w, g_ui + FRVN_UI_PATCH_AREA, FRVN_UI_PATCH_SIZE);
    frvn_pw_u32(&w, FRVN_UI_PATCH_MAGIC);
    frvn_pw_u32(&w, g_patch_seq + 1);
    /* Two 32-bit fields come first, so this is offset 8. The 0 written there holds the place until
       the loop has counted the operations. */
    size_t count_pos = w.len;
    frvn_pw_u16(&w, 0);
    /* The count is that of the operations actually written (elements that
     * produce nothing are not counted), so the stream can be parsed. */
    uint32_t ops = 0;
    zval *el;
    ZEND_HASH_FOREACH_VAL_IND(patches, el)
    {
        /* The largest count the 16-bit field can hold; further elements are dropped without a
           warning. */
        if (ops == 65535) break;
        ZVAL_DEREF(el);
        if (Z_TYPE_P(el) != IS_ARRAY) continue;
        HashTable *p = Z_ARRVAL_P(el);
        zval *op = frvn_find(p, "op");
        zval *id = frvn_find(p, "id");
        /* All tests that can skip an element come before its first byte, so a skipped one leaves
           no partial operation. Of three elements with one unknown "op", two are written and the
           count is 2. */
        if (!op || !id || Z_TYPE_P(op) != IS_STRING) continue;
        uint8_t code = op_code(Z_STR_P(op));
        if (!code) continue;
        frvn_pw_u8(&w, code);
        frvn_pw_u32(&w, frvn_zval_to_id(id));
        if (code == 1) {
            HashTable *props = arr(frvn_find(p, "props"));
            if (props) {
                fvui_write_generic_props(&w, props);
            } else {
                frvn_pw_u8(&w, 0);
            }
        } else if (code == 2) {
            HashTable *layout = arr(frvn_find(p, "layout"));
            if (layout) {
                ui_layout_block(&w, layout);
            } else {
                zeros(&w, FRVN_UI_LAYOUT_BLOCK); /* a block's size, so the stream stays aligned */
            }
        } else if (code == 3) {
            HashTable *style = arr(frvn_find(p, "style"));
            if (style) {
                ui_style_block(&w, style);
            } else {
                zeros(&w, FRVN_UI_STYLE_BLOCK);
            }
        } else {
            /* Both callbacks are written each time, with 0 for a missing one: a patch that names
               only on_press sends 0 for the long press. Only these spellings are read here, while
               ui_node also takes the camel-case keys. */
            zval *pr = frvn_find(p, "on_press");
            zval *lp = frvn_find(p, "on_long_press");
            frvn_pw_u32(&w, pr ? frvn_zval_to_id(pr) : 0);
            frvn_pw_u32(&w, lp ? frvn_zval_to_id(lp) : 0);
        }
        ops++;
    }
    ZEND_HASH_FOREACH_END();
    /* Overflow is tested once for the whole loop, and before the count is filled in and the size,
       version and sequence number move on. */
    if (w.overflow) {
        frvn_log_nolf("[Ferrovane_UI ERROR] Patch serialization overflowed buffer");
        php_error_docref(NULL, E_WARNING, "Failed to serialize patches (too large?)");
        return 0;
    }
    frvn_put_u16(w.buf + count_pos, (uint16_t)ops);
    g_patch_seq++;
    FRVN_STORE(&h->patch_size, (uint32_t)w.len);
    uint32_t version = FRVN_ADD(&h->patch_version, 1);
    signal_publish(h);
    frvn_log_nolf("[Ferrovane_UI] Patches published: %zu bytes, patch_version %u", w.len, version);
    return 1;
}

/* ---- event slot ------------------------------------------------------------------------ */

static void add_text16(zval *out, const char *key, const uint8_t *p, size_t avail)
{
    if (avail >= 2) {
        uint16_t n = frvn_get_u16(p);
        if ((size_t)n + 2 <= avail) {
            add_assoc_stringl(out, key, (const char *)p + 2, n);
            return;
        }
    }
    add_assoc_string(out, key, "");
}

/* A field that does not lie wholly within the payload reads as 0. A scroll event with 8 bytes thus
   gives both offsets and a content size of 0 by 0. */
static float f32_at(const uint8_t *p, size_t avail, size_t off)
{
    return off + 4 <= avail ? frvn_get_f32(p + off) : 0.0f;
}

/* 'size' must be at least FRVN_UI_EV_PAYLOAD, or the subtraction below would wrap; fvui_wait_event
   checks that first. */
static void ui_event_to_array(const uint8_t *e, uint32_t size, zval *out)
{
    array_init(out);
    uint32_t type = e[FRVN_UI_EV_TYPE];
    add_assoc_long(out, "type", type);
    add_assoc_long(out, "callback_id", frvn_get_u32(e + FRVN_UI_EV_CALLBACK_ID));
    add_assoc_long(out, "node_id", frvn_get_u32(e + FRVN_UI_EV_NODE_ID));
    add_assoc_long(out, "timestamp", (zend_long)frvn_get_u64(e + FRVN_UI_EV_TIMESTAMP));
    uint16_t plen = frvn_get_u16(e + FRVN_UI_EV_PAYLOAD_LEN);
    /* Without a payload the array holds only the four common keys: a press has no "x" and "y"
       then. */
    if (plen == 0) return;
    const uint8_t *p = e + FRVN_UI_EV_PAYLOAD;
    size_t avail = size - FRVN_UI_EV_PAYLOAD;
    /* The smaller of the stated and the stored length counts. A payload length of 10 with only 6
       bytes stored leaves 6 to read. */
    if (plen < avail) avail = plen;
    switch (type) {
    case FRVN_EVENT_PRESS:
    case FRVN_EVENT_LONG_PRESS:
        add_assoc_double(out, "x", f32_at(p, avail, 0));
        add_assoc_double(out, "y", f32_at(p, avail, 4));
        break;
    case FRVN_EVENT_TEXT_CHANGE:
    case FRVN_EVENT_SUBMIT:
        add_text16(out, "text", p, avail);
        break;
    case FRVN_EVENT_TOGGLE_CHANGE:
    case FRVN_EVENT_CHECKBOX_CHANGE:
        add_assoc_bool(out, "value", avail >= 1 && p[0] != 0);
        break;
    case FRVN_EVENT_SCROLL:
        add_assoc_double(out, "offset_x", f32_at(p, avail, 0));
        add_assoc_double(out, "offset_y", f32_at(p, avail, 4));
        add_assoc_double(out, "content_width", f32_at(p, avail, 8));
        add_assoc_double(out, "content_height", f32_at(p, avail, 12));
        break;
    case FRVN_EVENT_SLIDER_CHANGE:
        add_assoc_double(out, "value", f32_at(p, avail, 0));
        break;
    case FRVN_EVENT_RADIO_CHANGE:
    case FRVN_EVENT_SELECT_CHANGE:
        add_text16(out, "value", p, avail);
        break;
    case FRVN_EVENT_TAB_CHANGE:
        add_assoc_long(out, "value", avail >= 2 ? frvn_get_u16(p) : 0);
        break;
    default:
        break;
    }
}

/* A negative timeout waits without limit, 0 only looks at the slot, and a positive one waits until
   the deadline. The read lock is held throughout, which keeps the mapping in place during the
   wait. */
int fvui_wait_event(int32_t timeout_ms, zval *out)
{
    pthread_rwlock_rdlock(&g_ui_lifetime);
    if (!g_ui) {
        pthread_rwlock_unlock(&g_ui_lifetime);
        return 0;
    }
    FrvnUIRegionHeader *h = hdr();
    struct timespec deadline;
    /* An absolute deadline, computed once, so spurious wake-ups do not lengthen the wait. */
    if (timeout_ms > 0) frvn_deadline_after_ms(&deadline, timeout_ms);
    int result = 0;
    pthread_mutex_lock(&h->event_mutex.mutex);
    for (;;) {
        /* Tested ahead of the slot: once shutdown has begun, a pending event is no longer
           delivered. */
        if (h->shutdown) break;
        if (h->event_pending) {
            uint32_t size = h->event_size;
            const uint8_t *e = g_ui + FRVN_UI_EVENT_AREA;
            if (size >= FRVN_UI_EV_PAYLOAD && size <= FRVN_UI_EVENT_SIZE &&
                frvn_get_u32(e + FRVN_UI_EV_MAGIC) == FRVN_EVENT_MAGIC) {
                ui_event_to_array(e, size, out);
                result = 1;
            }
            /* The slot is emptied for a malformed event too; otherwise the next call would meet
               the same event again. */
            h->event_pending = 0;
            h->event_size = 0;
            break;
        }
        if (timeout_ms < 0) {
            pthread_cond_wait(&h->event_cond.cond, &h->event_mutex.mutex);
        } else if (timeout_ms == 0 ||
                   pthread_cond_timedwait(&h->event_cond.cond, &h->event_mutex.mutex, &deadline) == ETIMEDOUT) {
            /* An event may arrive just as the time runs out. If one is pending, the loop goes
               round once more and delivers it. */
            if (!h->event_pending || h->shutdown) break;
        }
    }
    pthread_mutex_unlock(&h->event_mutex.mutex);
    pthread_rwlock_unlock(&g_ui_lifetime);
    return result;
}

/* Sets the tree size to 0 and empties the event slot. The versions, the patch size and the bytes
   of the buffers keep their values, and no waiter is woken. */
int fvui_reset(void)
{
    if (!g_ui) return 0;
    FrvnUIRegionHeader *h = hdr();
    pthread_mutex_lock(&h->publish_mutex.mutex);
    pthread_mutex_lock(&h->event_mutex.mutex);
    FRVN_STORE(&h->tree_size, 0);
    h->event_size = 0;
    h->event_pending = 0;
    pthread_mutex_unlock(&h->event_mutex.mutex);
    pthread_mutex_unlock(&h->publish_mutex.mutex);
    frvn_log_nolf("[Ferrovane_UI] UI region reset (buffers cleared, version preserved at %u)",
                  FRVN_LOAD(&h->tree_version));
    return 1;
}

/* Does nothing without a region. The lifecycle lock is held to the end, so an fvui_init called
   meanwhile waits and then makes a fresh mapping. */
void fvui_shutdown(void)
{
    pthread_mutex_lock(&g_ui_lifecycle);
    if (!g_ui) {
        pthread_mutex_unlock(&g_ui_lifecycle);
        return;
    }
    FrvnUIRegionHeader *h = hdr();
    pthread_mutex_lock(&h->event_mutex.mutex);
    /* Set under the mutex that waiters hold while they test it, so none can miss the flag between
       its test and its wait. */
    h->shutdown = 1;
    h->alive = 0;
    pthread_cond_broadcast(&h->event_cond.cond);
    pthread_mutex_unlock(&h->event_mutex.mutex);
    signal_publish(h);
    FerroUI_UnregisterRegion();
    usleep(200 * 1000);
    /* Waiters have returned (they saw the flag under the mutex) once the
     * write lock is ours. */
    pthread_rwlock_wrlock(&g_ui_lifetime);
    pthread_mutex_destroy(&h->event_mutex.mutex);
    pthread_cond_destroy(&h->event_cond.cond);
    pthread_mutex_destroy(&h->publish_mutex.mutex);
    pthread_cond_destroy(&h->publish_cond.cond);
    uint8_t *m = g_ui;
    /* Cleared while the write lock is held: a wait that gets the read lock next finds NULL and
       returns 0, so the unmap can follow after the lock is released. */
    __atomic_store_n(&g_ui, NULL, __ATOMIC_RELEASE);
    pthread_rwlock_unlock(&g_ui_lifetime);
    munmap(m, FRVN_UI_REGION_SIZE);
    g_tree_seq = 0;
    pthread_mutex_unlock(&g_ui_lifecycle);
    frvn_log_nolf("[Ferrovane_UI] UI shared region destroyed");
}
