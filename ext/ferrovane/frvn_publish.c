/* Tree publishing: PHP node arrays to 161-byte records, whole trees and the
 * streaming API, the identical-frame skip and the statistics. A whole-tree
 * publish copies the bytes of subtrees whose PHP arrays did not change since
 * the last frame instead of encoding them again (see the frame cache). */
#include "frvn_publish.h"

#include <pthread.h>
#include <stdlib.h>

#include "frvn_atomic.h"
#include "frvn_bytes.h"
#include "frvn_log.h"
#include "frvn_props.h"
#include "frvn_region.h"

/* build_node recurses once per tree level on the PHP thread's stack: the
 * helpers it calls keep their locals out of its frame. */
#define FRVN_NOINLINE __attribute__((noinline))

/* ---- layout and style fields ------------------------------------------------------ */

static uint8_t size_mode_of(const zend_string *s)
{
    const char *p = ZSTR_VAL(s);
    size_t n = ZSTR_LEN(s);
    if (zend_string_equals_literal(s, "percent")) return FRVN_SIZE_PERCENT;
    if (zend_string_equals_literal(s, "wrap")) return FRVN_SIZE_WRAP;
    if (zend_string_equals_literal(s, "fill")) return FRVN_SIZE_FILL;
    if (n >= 2 && p[n - 1] == '%') return FRVN_SIZE_PERCENT;
    return FRVN_SIZE_FIXED;
}

static void write_size(uint8_t *rec, int value_off, int mode_off, zval *v)
{
    float value = 0.0f;
    uint8_t mode = FRVN_SIZE_WRAP;
    if (v) {
        if (Z_TYPE_P(v) == IS_STRING) {
            mode = size_mode_of(Z_STR_P(v));
            value = mode == FRVN_SIZE_PERCENT ? (float)frvn_parse_number(Z_STRVAL_P(v)) : 0.0f;
        } else {
            value = frvn_zval_to_number(v);
            mode = FRVN_SIZE_FIXED;
        }
    }
    frvn_put_f32(rec + value_off, value);
    rec[mode_off] = mode;
}

/* Top, right, bottom, left from a list, or one number for all four sides
 * (only when 'scalar_ok'). */
static void write_edges(uint8_t *rec, int off, zval *v, int scalar_ok, int *unstable)
{
    float e[4];
    if (frvn_zval_to_edges(v, scalar_ok, e)) *unstable = 1;
    for (int i = 0; i < 4; i++) frvn_put_f32(rec + off + 4 * i, e[i]);
}

/* A layout or style array is read in one pass over its entries (a lookup per
 * known key would hash every key name for every node). */
typedef enum FieldKind { F_NUMBER, F_CODE, F_SIZE, F_EDGES, F_POSITION, F_BASIS } FieldKind;

typedef struct Field {
    const char *name;
    uint8_t len;
    uint8_t kind;
    uint8_t off;  /* record offset of the value */
    uint8_t off2; /* size modes: record offset of the mode */
} Field;

#define FIELD(n, kind, off, off2)         \
    {                                     \
        n, sizeof(n) - 1, kind, off, off2 \
    }
static const Field k_layout_fields[] = {
    FIELD("width", F_SIZE, FRVN_NODE_WIDTH, FRVN_NODE_WIDTH_MODE),
    FIELD("height", F_SIZE, FRVN_NODE_HEIGHT, FRVN_NODE_HEIGHT_MODE),
    FIELD("padding", F_EDGES, FRVN_NODE_PADDING, 0),
    FIELD("margin", F_EDGES, FRVN_NODE_MARGIN, 0),
    FIELD("flex_grow", F_NUMBER, FRVN_NODE_FLEX_GROW, 0),
    FIELD("flex_shrink", F_NUMBER, FRVN_NODE_FLEX_SHRINK, 0),
    FIELD("align_self", F_CODE, FRVN_NODE_ALIGN_SELF, 0),
    FIELD("align_items", F_CODE, FRVN_NODE_ALIGN_ITEMS, 0),
    FIELD("justify_content", F_CODE, FRVN_NODE_JUSTIFY, 0),
    FIELD("gap", F_NUMBER, FRVN_NODE_GAP, 0),
    FIELD("safe_area", F_CODE, FRVN_NODE_SAFE_AREA, 0),
    FIELD("min_width", F_NUMBER, FRVN_NODE_MIN_WIDTH, 0),
    FIELD("min_height", F_NUMBER, FRVN_NODE_MIN_HEIGHT, 0),
    FIELD("max_width", F_NUMBER, FRVN_NODE_MAX_WIDTH, 0),
    FIELD("max_height", F_NUMBER, FRVN_NODE_MAX_HEIGHT, 0),
    FIELD("flex_basis", F_BASIS, FRVN_NODE_FLEX_BASIS, FRVN_NODE_BASIS_MODE),
    FIELD("flex_wrap", F_CODE, FRVN_NODE_FLEX_WRAP, 0),
    FIELD("flex_direction", F_CODE, FRVN_NODE_FLEX_DIRECTION, 0),
    FIELD("position_type", F_CODE, FRVN_NODE_POSITION_TYPE, 0),
    FIELD("position", F_POSITION, FRVN_NODE_POSITION, 0),
    FIELD("display", F_CODE, FRVN_NODE_DISPLAY, 0),
    FIELD("overflow", F_CODE, FRVN_NODE_OVERFLOW, 0),
    FIELD("align_content", F_CODE, FRVN_NODE_ALIGN_CONTENT, 0),
    FIELD("direction", F_CODE, FRVN_NODE_DIRECTION, 0),
    FIELD("aspect_ratio", F_NUMBER, FRVN_NODE_ASPECT_RATIO, 0),
    FIELD("row_gap", F_NUMBER, FRVN_NODE_ROW_GAP, 0),
};
#undef FIELD

/* Name tables by PHP hash: the layout fields, the style keys and the keys of
 * a node array. */
#define LAYOUT_FIELDS (sizeof k_layout_fields / sizeof k_layout_fields[0])
static const char *k_layout_names[LAYOUT_FIELDS];
static uint8_t k_layout_lens[LAYOUT_FIELDS];
static FrvnKeyTable g_layout_keys;

enum { S_BG_COLOR, S_BACKGROUND_COLOR, S_BORDER_COLOR, S_BORDER_RADIUS, S_BORDER_WIDTH, S_OPACITY, S_ELEVATION };
#define NAME(n) n
#define LEN(n) (uint8_t)(sizeof(n) - 1)
#define STYLE_KEYS(X)                                                                                             \
    X("bg_color"), X("background_color"), X("border_color"), X("border_radius"), X("border_width"), X("opacity"), \
        X("elevation")
static const char *const k_style_names[] = {STYLE_KEYS(NAME)};
static const uint8_t k_style_lens[] = {STYLE_KEYS(LEN)};
static FrvnKeyTable g_style_keys;

enum {
    K_ID,
    K_TYPE,
    K_FLAGS,
    K_STYLE,
    K_PROPS,
    K_LAYOUT,
    K_ON_PRESS_ALT,
    K_ON_PRESS,
    K_CHILDREN,
    K_ON_LONG_PRESS_ALT,
    K_ON_LONG_PRESS
};
#define NODE_KEYS(X)                                                                                                 \
    X("id"), X("type"), X("flags"), X("style"), X("props"), X("layout"), X("onPress"), X("on_press"), X("children"), \
        X("onLongPress"), X("on_long_press")
static const char *const k_node_names[] = {NODE_KEYS(NAME)};
static const uint8_t k_node_lens[] = {NODE_KEYS(LEN)};
static FrvnKeyTable g_node_keys;
#undef NAME
#undef LEN

static pthread_once_t g_tables_once = PTHREAD_ONCE_INIT;
static void tables_build(void)
{
    for (size_t i = 0; i < LAYOUT_FIELDS; i++) {
        k_layout_names[i] = k_layout_fields[i].name;
        k_layout_lens[i] = k_layout_fields[i].len;
    }
    frvn_key_table_build(&g_layout_keys, k_layout_names, k_layout_lens, (unsigned)LAYOUT_FIELDS);
    frvn_key_table_build(&g_style_keys, k_style_names, k_style_lens, sizeof k_style_lens);
    frvn_key_table_build(&g_node_keys, k_node_names, k_node_lens, sizeof k_node_lens);
}

static void write_basis(uint8_t *rec, zval *b)
{
    float basis;
    uint8_t mode;
    if (Z_TYPE_P(b) == IS_STRING) {
        if (zend_string_equals_literal(Z_STR_P(b), "auto")) {
            basis = 0.0f;
            mode = FRVN_BASIS_AUTO;
        } else {
            basis = (float)frvn_parse_number(Z_STRVAL_P(b));
            size_t n = Z_STRLEN_P(b);
            mode = n && Z_STRVAL_P(b)[n - 1] == '%' ? FRVN_BASIS_PERCENT : FRVN_BASIS_POINTS;
        }
    } else {
        basis = frvn_zval_to_number(b);
        mode = FRVN_BASIS_POINTS;
    }
    frvn_put_f32(rec + FRVN_NODE_FLEX_BASIS, basis);
    rec[FRVN_NODE_BASIS_MODE] = mode;
}

/* The record is zeroed; absent keys keep their defaults. A value read
 * through a reference sets *unstable. */
static FRVN_NOINLINE void write_layout(uint8_t *rec, HashTable *l, int *unstable)
{
    rec[FRVN_NODE_WIDTH_MODE] = FRVN_SIZE_WRAP;
    rec[FRVN_NODE_HEIGHT_MODE] = FRVN_SIZE_WRAP;
    frvn_put_f32(rec + FRVN_NODE_FLEX_SHRINK, 1.0f);
    if (!l) return;
    zend_string *key;
    zval *v;
    ZEND_HASH_FOREACH_STR_KEY_VAL_IND(l, key, v)
    {
        if (!key) continue;
        int index = frvn_key_table_find(&g_layout_keys, key);
        if (index < 0) continue;
        const Field *f = &k_layout_fields[index];
        if (Z_ISREF_P(v)) *unstable = 1;
        ZVAL_DEREF(v);
        switch (f->kind) {
        case F_NUMBER:
            frvn_put_f32(rec + f->off, frvn_zval_to_number(v));
            break;
        case F_CODE:
            rec[f->off] = frvn_zval_to_code(v);
            break;
        case F_SIZE:
            write_size(rec, f->off, f->off2, v);
            break;
        case F_EDGES:
            write_edges(rec, f->off, v, 1, unstable);
            break;
        case F_POSITION:
            write_edges(rec, f->off, v, 0, unstable);
            break;
        case F_BASIS:
            write_basis(rec, v);
            break;
        }
    }
    ZEND_HASH_FOREACH_END();
}

static FRVN_NOINLINE void write_style(uint8_t *rec, HashTable *s, int *unstable)
{
    frvn_put_f32(rec + FRVN_NODE_OPACITY, 1.0f);
    if (!s) return;
    /* With a style array, an absent border colour is opaque black. */
    uint32_t border = 0xFF000000u;
    zval *bg = NULL, *background = NULL;
    zend_string *key;
    zval *v;
    ZEND_HASH_FOREACH_STR_KEY_VAL_IND(s, key, v)
    {
        if (!key) continue;
        if (Z_ISREF_P(v)) *unstable = 1;
        ZVAL_DEREF(v);
        switch (frvn_key_table_find(&g_style_keys, key)) {
        case S_BG_COLOR:
            bg = v;
            break;
        case S_BACKGROUND_COLOR:
            background = v;
            break;
        case S_BORDER_COLOR:
            border = frvn_zval_to_color(v);
            break;
        case S_BORDER_RADIUS:
            frvn_put_f32(rec + FRVN_NODE_BORDER_RADIUS, frvn_zval_to_number(v));
            break;
        case S_BORDER_WIDTH:
            frvn_put_f32(rec + FRVN_NODE_BORDER_WIDTH, frvn_zval_to_number(v));
            break;
        case S_OPACITY:
            frvn_put_f32(rec + FRVN_NODE_OPACITY, frvn_zval_to_number(v));
            break;
        case S_ELEVATION:
            frvn_put_f32(rec + FRVN_NODE_ELEVATION, frvn_zval_to_number(v));
            break;
        default:
            break;
        }
    }
    ZEND_HASH_FOREACH_END();
    if (!bg) bg = background;
    frvn_put_u32(rec + FRVN_NODE_BG_COLOR, bg ? frvn_zval_to_color(bg) : 0);
    frvn_put_u32(rec + FRVN_NODE_BORDER_COLOR, border);
}

static HashTable *array_or_null(zval *v) { return v && Z_TYPE_P(v) == IS_ARRAY ? Z_ARRVAL_P(v) : NULL; }

/* Encodes a non-empty props array as this record's blob. Returns 0 when it
 * did not fit the property buffer or is longer than a record can address. */
static FRVN_NOINLINE int write_props(uint8_t *rec, FrvnPropWriter *w, HashTable *props, const char *too_large_fmt)
{
    if (!props || zend_hash_num_elements(props) == 0) return 1;
    size_t start = w->len;
    fvui_write_generic_props(w, props);
    if (w->overflow) return 0;
    size_t len = w->len - start;
    if (len > FRVN_BLOB_MAX_LEN) {
        frvn_log(too_large_fmt, len);
        return 0;
    }
    frvn_put_u32(rec + FRVN_NODE_PROPS_OFFSET, (uint32_t)start);
    frvn_put_u16(rec + FRVN_NODE_PROPS_LEN, (uint16_t)len);
    return 1;
}

/* ---- tree publish ------------------------------------------------------------------- */

/* Type names seen in this frame, so that most nodes skip the table's lock
 * and scan. Each entry points at the name in the region's table, which is
 * never cleared while the region lives; a name the full table could not take
 * is not cached. */
#define FRVN_TYPE_CACHE 8
typedef struct TypeCache {
    const char *text[FRVN_TYPE_CACHE];
    size_t len[FRVN_TYPE_CACHE];
    uint16_t index[FRVN_TYPE_CACHE];
    unsigned used, next;
} TypeCache;

static uint16_t cached_type(TypeCache *c, FrvnElementRegion *r, const char *name, size_t len)
{
    for (unsigned i = 0; i < c->used; i++) {
        if (c->len[i] == len && memcmp(c->text[i], name, len) == 0) return c->index[i];
    }
    uint16_t index = frvn_intern_type(name, len);
    const char *stored = r->type_table + r->type_offsets[index];
    if (index < FRVN_LOAD_ACQ(&r->type_count) && r->type_offsets[index] + len < FRVN_TYPE_AREA_SIZE &&
        memcmp(stored, name, len) == 0 && stored[len] == '\0') {
        unsigned slot = c->used < FRVN_TYPE_CACHE ? c->used++ : (c->next++ % FRVN_TYPE_CACHE);
        c->text[slot] = stored;
        c->len[slot] = len;
        c->index[slot] = index;
    }
    return index;
}

/* ---- the frame cache ---------------------------------------------------------------- */

/* The last whole-tree frame this thread published (or found identical), by
 * record index: which node array wrote each record and where its subtree's
 * records, blobs and automatic ids ended. The tree itself is held, so every
 * array in it is shared with whatever the PHP code keeps: a write to one of
 * them separates it (copy on write) and gives the new frame a different
 * array. An array met at the same record index, with the same automatic ids
 * before it, therefore encodes to the bytes the shadow already has there,
 * except for the blob offsets, which move with what came before it.
 *
 * That holds only along paths without references: an array reached through
 * one can be written in place, and so can everything below it. Such
 * subtrees (and those whose encoding raised a warning, since a handler may
 * run PHP code mid-build) are never copied, and neither are their ancestors.
 * The cache is only used while the shadow still is the frame it describes:
 * any other commit, a reset, or a new region moves the shadow serial.
 *
 * Holding a tree is not free: it stays in memory beside the next one and
 * is released inside the next publish. For code that builds every frame
 * from new arrays nothing is ever copied, so after such a frame the cache
 * pauses for a growing number of frames (4 up to 64) before it tries again;
 * a reset or a request for a full frame ends the pause. */
typedef struct CachedNode {
    const HashTable *ht;
    uint32_t end; /* record index after the subtree */
    uint32_t prop_start, prop_end;
    uint32_t id_start, id_end; /* automatic ids before and after the subtree */
    uint32_t reuse;            /* reuse records in the subtree */
    uint8_t frozen;            /* may be copied when its array comes again */
} CachedNode;

ZEND_TLS struct {
    zval root; /* IS_UNDEF when nothing is held */
    CachedNode *nodes;
    uint32_t count; /* records of the cached frame; 0: none */
    uint32_t full_count, reuse_count;
    uint64_t serial;
    const FrvnElementRegion *region;
    uint32_t paused;  /* frames still to publish without the cache */
    uint32_t backoff; /* length of the next pause; 0 while copying pays */
    uint32_t epoch;   /* the region's full-frame epoch the pause began in */
} t_cache;

static void cache_drop(void)
{
    t_cache.count = 0;
    if (Z_TYPE(t_cache.root) != IS_UNDEF) {
        zval old;
        ZVAL_COPY_VALUE(&old, &t_cache.root);
        ZVAL_UNDEF(&t_cache.root);
        zval_ptr_dtor(&old);
    }
}

void frvn_publish_request_start(void)
{
    /* Whatever an earlier request left is gone with its memory. */
    ZVAL_UNDEF(&t_cache.root);
    t_cache.count = 0;
    t_cache.paused = 0;
    t_cache.backoff = 0;
}

void frvn_publish_request_end(void)
{
    cache_drop();
    free(t_cache.nodes);
    t_cache.nodes = NULL;
}

static int cache_usable(const FrvnElementRegion *r)
{
    return t_cache.count > 0 && t_cache.region == r && t_cache.serial == frvn_shadow_serial();
}

typedef struct Build {
    FrvnElementRegion *r;
    uint8_t *flat;
    uint32_t flat_len;
    FrvnPropWriter pw;
    uint32_t next_id;
    uint32_t full_count; /* records without the reuse flag */
    uint32_t reuse_count;
    TypeCache types;
    /* Entries at indices below 'cached' describe the shadow; the build
     * overwrites each entry as it reaches its index. NULL: no cache. */
    CachedNode *cache;
    uint32_t cached;
    uint32_t copied; /* records copied from the shadow */
    int unstable;    /* the subtree being built read something that can change in place */
} Build;

/* The keys of a node array, gathered in one pass over its entries. */
typedef struct NodeKeys {
    zval *id, *type, *on_press, *on_press_alt, *on_long_press, *on_long_press_alt, *flags;
    zval *layout, *style, *props, *children;
    int refs; /* some value was a reference */
} NodeKeys;

static FRVN_NOINLINE void node_keys(HashTable *ht, NodeKeys *k)
{
    memset(k, 0, sizeof *k);
    zend_string *key;
    zval *v;
    ZEND_HASH_FOREACH_STR_KEY_VAL_IND(ht, key, v)
    {
        if (!key) continue;
        if (Z_ISREF_P(v)) k->refs = 1;
        ZVAL_DEREF(v);
        switch (frvn_key_table_find(&g_node_keys, key)) {
        case K_ID:
            k->id = v;
            break;
        case K_TYPE:
            k->type = v;
            break;
        case K_FLAGS:
            k->flags = v;
            break;
        case K_STYLE:
            k->style = v;
            break;
        case K_PROPS:
            k->props = v;
            break;
        case K_LAYOUT:
            k->layout = v;
            break;
        case K_ON_PRESS_ALT:
            k->on_press_alt = v;
            break;
        case K_ON_PRESS:
            k->on_press = v;
            break;
        case K_CHILDREN:
            k->children = v;
            break;
        case K_ON_LONG_PRESS_ALT:
            k->on_long_press_alt = v;
            break;
        case K_ON_LONG_PRESS:
            k->on_long_press = v;
            break;
        default:
            break;
        }
    }
    ZEND_HASH_FOREACH_END();
    if (!k->on_press) k->on_press = k->on_press_alt;
    if (!k->on_long_press) k->on_long_press = k->on_long_press_alt;
}

/* Copies the cached subtree at record index 'index' from the shadow: 1 done,
 * 0 when its blobs no longer fit (the caller encodes it instead). */
static int copy_cached(Build *b, uint32_t index)
{
    CachedNode *c = &b->cache[index];
    uint32_t records = c->end - index;
    uint32_t prop_len = c->prop_end - c->prop_start;
    if (prop_len > b->pw.cap - b->pw.len) return 0;
    uint8_t *rec = b->flat + b->flat_len;
    memcpy(rec, b->r->shadow_flat + b->flat_len, (size_t)records * FRVN_NODE_SIZE);
    memcpy(b->pw.buf + b->pw.len, b->r->shadow_prop + c->prop_start, prop_len);
    uint32_t delta = (uint32_t)b->pw.len - c->prop_start; /* modulo 2^32, as the offsets */
    if (delta != 0) {
        for (uint32_t i = 0; i < records; i++, rec += FRVN_NODE_SIZE) {
            if (frvn_get_u16(rec + FRVN_NODE_PROPS_LEN) != 0)
                frvn_put_u32(rec + FRVN_NODE_PROPS_OFFSET, frvn_get_u32(rec + FRVN_NODE_PROPS_OFFSET) + delta);
            c[i].prop_start += delta;
            c[i].prop_end += delta;
        }
    }
    b->pw.len += prop_len;
    b->flat_len += records * FRVN_NODE_SIZE;
    b->next_id += c->id_end - c->id_start;
    b->reuse_count += c->reuse;
    b->full_count += records - c->reuse;
    b->copied += records;
    return 1;
}

static int build_node(Build *b, zval *node, int thawed)
{
    /* A node array behind a reference can be written in place, and so can
     * everything below it. */
    if (Z_ISREF_P(node)) thawed = 1;
    ZVAL_DEREF(node);
    if (Z_TYPE_P(node) != IS_ARRAY) return 0;
    if ((uint64_t)b->flat_len + FRVN_NODE_SIZE > FRVN_BUFFER_SIZE) {
        frvn_log("[Ferrovane_Element ERROR] Flat buffer overflow at node %u", b->next_id);
        return 0;
    }
    const uint32_t index = b->flat_len / FRVN_NODE_SIZE;
    CachedNode *c = b->cache ? &b->cache[index] : NULL;
    if (c && !thawed && index < b->cached && c->ht == Z_ARRVAL_P(node) && c->frozen &&
        (c->id_start == c->id_end || c->id_start == b->next_id) && copy_cached(b, index))
        return 1;
    const int outer_unstable = b->unstable;
    const uint32_t id_start = b->next_id, reuse_start = b->reuse_count, prop_start = (uint32_t)b->pw.len;
    b->unstable = thawed;
    NodeKeys k;
    node_keys(Z_ARRVAL_P(node), &k);
    if (k.refs) {
        b->unstable = 1;
        thawed = 1;
    }
    uint8_t *rec = b->flat + b->flat_len;
    memset(rec, 0, FRVN_NODE_SIZE);

    frvn_put_u32(rec + FRVN_NODE_ID, k.id ? frvn_zval_to_id(k.id) : b->next_id++);
    uint16_t type_index = k.type && Z_TYPE_P(k.type) == IS_STRING
                              ? cached_type(&b->types, b->r, Z_STRVAL_P(k.type), Z_STRLEN_P(k.type))
                              : cached_type(&b->types, b->r, "column", 6);
    frvn_put_u16(rec + FRVN_NODE_TYPE, type_index);
    frvn_put_u32(rec + FRVN_NODE_ON_PRESS, k.on_press ? frvn_zval_to_id(k.on_press) : 0);
    frvn_put_u32(rec + FRVN_NODE_ON_LONG_PRESS, k.on_long_press ? frvn_zval_to_id(k.on_long_press) : 0);

    uint8_t flags = 0;
    if (k.flags && Z_TYPE_P(k.flags) == IS_LONG) {
        flags = (uint8_t)(zend_ulong)Z_LVAL_P(k.flags);
    } else if (k.flags && Z_TYPE_P(k.flags) == IS_DOUBLE) {
        flags = (uint8_t)frvn_double_to_u32(Z_DVAL_P(k.flags));
    }
    rec[FRVN_NODE_FLAGS] = flags;
    int reuse = flags & FRVN_NODE_FLAG_REUSE;
    if (reuse) {
        b->reuse_count++;
    } else {
        b->full_count++;
    }

    write_layout(rec, array_or_null(k.layout), &b->unstable);
    write_style(rec, array_or_null(k.style), &b->unstable);
    int props_ok = write_props(rec, &b->pw, array_or_null(k.props),
                               "[Ferrovane_Element ERROR] Props too large (%zu bytes, max 65535)");
    if (b->pw.unstable) b->unstable = 1;
    b->pw.unstable = 0;
    if (!props_ok) return 0;
    b->flat_len += FRVN_NODE_SIZE;

    HashTable *children = array_or_null(k.children);
    /* A reuse record stands for the previous frame's whole subtree and the
     * reader reads no children after it: children sent with it are left out
     * rather than written where the reader expects the next sibling. */
    if (children && !reuse) {
        uint32_t n = zend_hash_num_elements(children);
        if (n >= 65536) {
            frvn_log("[Ferrovane_Element ERROR] Too many children (%u, max 65535)", n);
            n = 65535;
        }
        frvn_put_u16(rec + FRVN_NODE_CHILD_COUNT, (uint16_t)n);
        frvn_put_u32(rec + FRVN_NODE_FIRST_CHILD, b->flat_len);
        zval *child;
        ZEND_HASH_FOREACH_VAL_IND(children, child)
        {
            if (!build_node(b, child, thawed)) return 0;
        }
        ZEND_HASH_FOREACH_END();
    }
    if (c) {
        c->ht = Z_ARRVAL_P(node);
        c->end = b->flat_len / FRVN_NODE_SIZE;
        c->prop_start = prop_start;
        c->prop_end = (uint32_t)b->pw.len;
        c->id_start = id_start;
        c->id_end = b->next_id;
        c->reuse = b->reuse_count - reuse_start;
        c->frozen = !b->unstable;
    }
    b->unstable |= outer_unstable;
    return 1;
}

static double ms(uint64_t ns) { return (double)ns / 1e6; }

/* The cache now describes the frame just built, which the shadow holds;
 * or, when copying did not pay, it pauses. */
static void cache_keep(FrvnElementRegion *r, zval *tree, const Build *b)
{
    uint32_t records = b->flat_len / FRVN_NODE_SIZE;
    if (b->cached) {
        if ((uint64_t)b->copied * 4 >= records) {
            t_cache.backoff = 0;
        } else {
            t_cache.backoff = t_cache.backoff ? (t_cache.backoff < 64 ? t_cache.backoff * 2 : 64) : 4;
            t_cache.paused = t_cache.backoff;
            t_cache.epoch = FRVN_LOAD(&r->force_full_epoch);
            cache_drop();
            return;
        }
    }
    zval old;
    ZVAL_COPY_VALUE(&old, &t_cache.root);
    ZVAL_COPY(&t_cache.root, tree);
    t_cache.count = b->flat_len / FRVN_NODE_SIZE;
    t_cache.full_count = b->full_count;
    t_cache.reuse_count = b->reuse_count;
    t_cache.serial = frvn_shadow_serial();
    t_cache.region = r;
    /* Released last: until now its arrays were what the entries named. */
    zval_ptr_dtor(&old);
}

int frvn_element_publish(zval *tree)
{
    FrvnElementRegion *r = frvn_region();
    if (!r) return 0;
    pthread_once(&g_tables_once, tables_build);
    FrvnTarget t;
    frvn_choose_target(r, &t);
    FRVN_STORE(&r->last_full_count, 0);
    FRVN_STORE(&r->last_reuse_count, 0);
    uint64_t start = frvn_now_ns();

    Build b = {.r = r, .flat = t.flat, .flat_len = 0, .next_id = 1};
    frvn_pw_init(&b.pw, t.prop, FRVN_BUFFER_SIZE);
    if (t_cache.paused && t_cache.epoch != FRVN_LOAD(&r->force_full_epoch)) t_cache.paused = t_cache.backoff = 0;
    if (t_cache.paused) {
        t_cache.paused--;
    } else {
        if (!t_cache.nodes) t_cache.nodes = malloc(sizeof(CachedNode) * FRVN_MAX_NODES);
        b.cache = t_cache.nodes;
        b.cached = cache_usable(r) ? t_cache.count : 0;
    }
    int identical = 0;
    int built_ok;
    ZVAL_DEREF(tree);
    if (b.cached && Z_TYPE_P(tree) == IS_ARRAY && t_cache.nodes[0].ht == Z_ARRVAL_P(tree) && t_cache.nodes[0].frozen) {
        /* The very tree of the last frame, unchanged: nothing to build. */
        identical = 1;
        built_ok = 1;
        b.flat_len = t_cache.count * FRVN_NODE_SIZE;
        b.pw.len = t_cache.nodes[0].prop_end;
        b.full_count = t_cache.full_count;
        b.reuse_count = t_cache.reuse_count;
        b.copied = t_cache.count;
    } else {
        built_ok = build_node(&b, tree, 0) && !b.pw.overflow;
    }
    FRVN_STORE(&r->last_full_count, b.full_count);
    FRVN_STORE(&r->last_reuse_count, b.reuse_count);
    if (!built_ok) {
        /* Entries were overwritten part way: none of them can be trusted. */
        cache_drop();
        frvn_log("[Ferrovane_Element ERROR] build_node failed (overflow=%d)", b.pw.overflow ? 1 : 0);
        return 0;
    }
    uint64_t built = frvn_now_ns();
    uint32_t flat_len = b.flat_len;
    uint32_t prop_len = (uint32_t)b.pw.len;
    uint32_t nodes = flat_len / FRVN_NODE_SIZE;

    if (!identical) identical = frvn_frame_is_identical(r, &t, flat_len, prop_len);
    uint64_t compared = frvn_now_ns();
    if (identical) {
        if (b.cache) cache_keep(r, tree, &b);
        FRVN_STORE(&r->last_was_skip, 1);
        FRVN_STORE(&r->last_build_ns, built - start);
        FRVN_STORE(&r->last_total_ns, compared - start);
        frvn_log("[Ferrovane_Element] BENCH_C shadow_skip: nodes=%u build=%.3fms cmp=%.3fms total=%.3fms "
                 "(identical frame)",
                 nodes, ms(built - start), ms(compared - built), ms(compared - start));
        return 1;
    }
    FrvnCommitTimes times;
    frvn_commit_frame(r, &t, flat_len, prop_len, &times);
    if (b.cache) cache_keep(r, tree, &b);
    uint64_t end = frvn_now_ns();
    FRVN_STORE(&r->last_was_skip, 0);
    FRVN_STORE(&r->last_build_ns, built - start);
    FRVN_STORE(&r->last_total_ns, end - start);
    frvn_log("[Ferrovane_Element] BENCH_C element_publish: nodes=%u ver=%u active_buf=%u dbuf=%d build=%.3fms "
             "cmp=%.3fms shadow=%.3fms publish=%.3fms post=%.3fms total=%.3fms flat=%zu prop=%zu",
             nodes, FRVN_LOAD(&r->version), t.pair, (t.flags & FRVN_FLAG_DOUBLE_BUFFER) ? 1 : 0, ms(built - start),
             ms(compared - built), ms(times.shadow_ns), ms(times.publish_ns), ms(times.post_ns), ms(end - start),
             (size_t)flat_len, (size_t)prop_len);
    return 1;
}

/* ---- streaming ----------------------------------------------------------------------- */

#define FRVN_STREAM_MAX_DEPTH 64

/* One streaming frame at a time, process-wide; the caller keeps to one thread. */
static struct {
    int active;
    int failed; /* any node of this frame failed: the frame is not committed */
    FrvnElementRegion *region;
    uint64_t generation; /* the region's when the frame began */
    FrvnTarget target;
    uint32_t flat_len;
    uint32_t next_id;
    int depth;
    uint32_t stack[FRVN_STREAM_MAX_DEPTH];
    FrvnPropWriter pw;
    TypeCache types;
} g_stream;

/* A frame begun on a region that has since begun to shut down is over,
 * even when a new region took the old one's address. */
static int stream_ready(void)
{
    FrvnElementRegion *r = frvn_region();
    return r && g_stream.active && g_stream.region == r && g_stream.generation == frvn_region_generation();
}

int frvn_frame_begin(void)
{
    FrvnElementRegion *r = frvn_region();
    if (!r) {
        php_error_docref(NULL, E_WARNING, "Element not initialized.");
        return 0;
    }
    g_stream.region = r;
    g_stream.generation = frvn_region_generation();
    frvn_choose_target(r, &g_stream.target);
    g_stream.flat_len = 0;
    g_stream.next_id = 1;
    g_stream.depth = 0;
    g_stream.failed = 0;
    memset(&g_stream.types, 0, sizeof g_stream.types);
    frvn_pw_init(&g_stream.pw, g_stream.target.prop, FRVN_BUFFER_SIZE);
    g_stream.active = 1;
    return 1;
}

zend_long frvn_node_add(int open, zend_string *type, HashTable *layout, HashTable *style, HashTable *props,
                        zend_long on_press, zend_long on_long_press, zend_long id)
{
    if (!stream_ready()) {
        php_error_docref(NULL, E_WARNING, "No active streaming frame.");
        return 0;
    }
    if (open && g_stream.depth >= FRVN_STREAM_MAX_DEPTH) {
        php_error_docref(NULL, E_WARNING, "Streaming depth overflow (max %d).", FRVN_STREAM_MAX_DEPTH);
        g_stream.failed = 1;
        return 0;
    }
    pthread_once(&g_tables_once, tables_build);
    uint8_t *flat = g_stream.target.flat;
    uint8_t *parent = g_stream.depth > 0 ? flat + g_stream.stack[g_stream.depth - 1] : NULL;
    if (parent && frvn_get_u16(parent + FRVN_NODE_CHILD_COUNT) == 65535) {
        php_error_docref(NULL, E_WARNING, "Node child count overflow (max 65535)");
        g_stream.failed = 1;
        return 0;
    }
    /* Room is checked before the parent counts the child, so a refused child
     * is never counted. */
    if ((uint64_t)g_stream.flat_len + FRVN_NODE_SIZE > FRVN_BUFFER_SIZE) {
        frvn_log("[Ferrovane_Element ERROR] Streaming flat buffer overflow at node %u", g_stream.next_id);
        g_stream.failed = 1;
        return 0;
    }
    uint8_t *rec = flat + g_stream.flat_len;
    memset(rec, 0, FRVN_NODE_SIZE);
    uint32_t node_id = g_stream.next_id++;
    if (id != 0) node_id = (uint32_t)(zend_ulong)id;
    frvn_put_u32(rec + FRVN_NODE_ID, node_id);
    frvn_put_u16(rec + FRVN_NODE_TYPE, cached_type(&g_stream.types, g_stream.region, ZSTR_VAL(type), ZSTR_LEN(type)));
    frvn_put_u32(rec + FRVN_NODE_ON_PRESS, (uint32_t)(zend_ulong)on_press);
    frvn_put_u32(rec + FRVN_NODE_ON_LONG_PRESS, (uint32_t)(zend_ulong)on_long_press);
    int unstable = 0; /* streamed frames are not cached */
    write_layout(rec, layout, &unstable);
    write_style(rec, style, &unstable);
    if (!write_props(rec, &g_stream.pw, props,
                     "[Ferrovane_Element ERROR] Props too large in streaming (%zu bytes, max 65535)")) {
        g_stream.failed = 1;
        return 0;
    }
    if (parent) {
        uint16_t count = frvn_get_u16(parent + FRVN_NODE_CHILD_COUNT);
        if (count == 0) frvn_put_u32(parent + FRVN_NODE_FIRST_CHILD, g_stream.flat_len);
        frvn_put_u16(parent + FRVN_NODE_CHILD_COUNT, (uint16_t)(count + 1));
    }
    if (open) g_stream.stack[g_stream.depth++] = g_stream.flat_len;
    g_stream.flat_len += FRVN_NODE_SIZE;
    return (zend_long)node_id;
}

void frvn_node_close(void)
{
    if (!stream_ready()) {
        php_error_docref(NULL, E_WARNING, "No active streaming frame.");
        return;
    }
    if (g_stream.depth == 0) {
        php_error_docref(NULL, E_WARNING, "Streaming stack underflow — close() without matching open().");
        return;
    }
    g_stream.depth--;
}

int frvn_frame_end(void)
{
    if (!stream_ready()) {
        php_error_docref(NULL, E_WARNING, "No active streaming frame.");
        return 0;
    }
    FrvnElementRegion *r = g_stream.region;
    g_stream.active = 0;
    if (g_stream.depth != 0) {
        php_error_docref(NULL, E_WARNING, "Streaming frame ended with %d unclosed node(s).", g_stream.depth);
        g_stream.depth = 0;
    }
    if (g_stream.failed || g_stream.pw.overflow) {
        frvn_log("[Ferrovane_Element ERROR] Streaming frame failed (overflow=%d); nothing published",
                 g_stream.pw.overflow ? 1 : 0);
        return 0;
    }
    uint32_t flat_len = g_stream.flat_len;
    uint32_t prop_len = (uint32_t)g_stream.pw.len;
    uint32_t nodes = flat_len / FRVN_NODE_SIZE;
    if (frvn_frame_is_identical(r, &g_stream.target, flat_len, prop_len)) {
        frvn_log("[Ferrovane_Element] BENCH_C stream_skip: nodes=%u (identical frame)", nodes);
        return 1;
    }
    frvn_commit_frame(r, &g_stream.target, flat_len, prop_len, NULL);
    frvn_log("[Ferrovane_Element] BENCH_C stream_publish: nodes=%u flat=%zu prop=%zu", nodes, (size_t)flat_len,
             (size_t)prop_len);
    return 1;
}
