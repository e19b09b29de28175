/*
 * Binary layouts shared by the ferrovane extension (C) and the app's element
 * reader (C++): the element region header, the 161-byte node record, the
 * property blob, the event frame and the older UI region.
 *
 * All integers are little-endian. The region header is a plain struct at the
 * platform's natural alignment (both sides live in one process); node
 * records, blobs and event frames are unaligned byte sequences described by
 * offsets only. The static assertions below pin every offset of the format,
 * so a change that moves a field fails to compile on both sides.
 *
 * No PHP header is included here.
 */
#ifndef FERRO_ELEMENT_FORMAT_H
#define FERRO_ELEMENT_FORMAT_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define FRVN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define FRVN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- element region ------------------------------------------------------ */

#define FRVN_ELEMENT_MAGIC 0x46525645u /* "FRVE" */
#define FRVN_FORMAT_VERSION 4u
#define FRVN_REGION_HEADER_SIZE 8888u
#define FRVN_BUFFER_SIZE 524288u /* each of the six buffers */
#define FRVN_TYPE_MAX 128u
#define FRVN_TYPE_AREA_SIZE 4096u

/* Runtime flags (region offset 8772). */
#define FRVN_FLAG_DOUBLE_BUFFER 4u
#define FRVN_FLAG_REPORTED 2u
#define FRVN_DEFAULT_RUNTIME_FLAGS 6u

#define FRVN_DEFAULT_QUEUE_MAX_FRAMES 1024u
#define FRVN_DEFAULT_QUEUE_MAX_BYTES 8388608u

/* Byte offsets of the header fields. */
#define FRVN_OFF_MAGIC 0
#define FRVN_OFF_VERSION 4
#define FRVN_OFF_SHUTDOWN 8
#define FRVN_OFF_ALIVE 12
#define FRVN_OFF_NODE_COUNT 16
#define FRVN_OFF_FLAT_SIZE_A 20
#define FRVN_OFF_PROP_SIZE_A 24
#define FRVN_OFF_TREE_MUTEX 32
#define FRVN_OFF_TREE_COND 96
#define FRVN_OFF_EVENT_MUTEX 144
#define FRVN_OFF_EVENT_COND 208
#define FRVN_OFF_EVENT_SIZE 256
#define FRVN_OFF_EVENT_COUNT 260
#define FRVN_OFF_EVENT_BUFFER 264
#define FRVN_OFF_FLAT_A 4360
#define FRVN_OFF_PROP_A 4368
#define FRVN_OFF_SHADOW_FLAT 4376
#define FRVN_OFF_SHADOW_PROP 4384
#define FRVN_OFF_SHADOW_NODES 4392
#define FRVN_OFF_SHADOW_FLAT_SIZE 4396
#define FRVN_OFF_SHADOW_PROP_SIZE 4400
#define FRVN_OFF_TYPE_COUNT 4404
#define FRVN_OFF_TYPE_OFFSETS 4406
#define FRVN_OFF_TYPE_TABLE 4662
#define FRVN_OFF_FORMAT_VERSION 8768
#define FRVN_OFF_RUNTIME_FLAGS 8772
#define FRVN_OFF_FORCE_FULL_EPOCH 8776
#define FRVN_OFF_LAST_FULL_COUNT 8780
#define FRVN_OFF_LAST_REUSE_COUNT 8784
#define FRVN_OFF_LAST_WAS_SKIP 8788
#define FRVN_OFF_LAST_BUILD_NS 8792
#define FRVN_OFF_LAST_TOTAL_NS 8800
#define FRVN_OFF_FLAT_B 8808
#define FRVN_OFF_PROP_B 8816
#define FRVN_OFF_FLAT_SIZE_B 8824
#define FRVN_OFF_PROP_SIZE_B 8828
#define FRVN_OFF_ACTIVE_INDEX 8832
#define FRVN_OFF_QUEUE_HEAD 8856
#define FRVN_OFF_QUEUE_TAIL 8864
#define FRVN_OFF_QUEUED_BYTES 8872
#define FRVN_OFF_DROPPED 8876
#define FRVN_OFF_FRAME_CAP 8880
#define FRVN_OFF_BYTE_CAP 8884

/* The lock slots hold the platform's POSIX types; the slot sizes are fixed so
 * that the fields after them stay where the reader expects them. */
typedef union FrvnMutexSlot {
    pthread_mutex_t mutex;
    uint8_t bytes[64];
} FrvnMutexSlot;

typedef union FrvnCondSlot {
    pthread_cond_t cond;
    uint8_t bytes[48];
} FrvnCondSlot;

typedef struct FrvnElementRegion {
    uint32_t magic;
    uint32_t version;
    uint32_t shutdown;
    uint32_t alive;
    uint32_t node_count;
    uint32_t flat_size_a;
    uint32_t prop_size_a;
    uint8_t reserved0[4];
    FrvnMutexSlot tree_mutex;
    FrvnCondSlot tree_cond;
    FrvnMutexSlot event_mutex;
    FrvnCondSlot event_cond;
    uint32_t event_size;
    uint32_t event_count;
    uint8_t event_buffer[4096];
    uint8_t *flat_a;
    uint8_t *prop_a;
    uint8_t *shadow_flat;
    uint8_t *shadow_prop;
    uint32_t shadow_nodes;
    uint32_t shadow_flat_size;
    uint32_t shadow_prop_size;
    uint8_t type_count;
    uint8_t reserved1;
    uint16_t type_offsets[FRVN_TYPE_MAX];
    char type_table[FRVN_TYPE_AREA_SIZE];
    uint8_t reserved2[2];
    uint8_t reserved3[8];
    uint32_t format_version;
    uint32_t runtime_flags;
    uint32_t force_full_epoch;
    uint32_t last_full_count;
    uint32_t last_reuse_count;
    uint32_t last_was_skip;
    uint64_t last_build_ns;
    uint64_t last_total_ns;
    uint8_t *flat_b;
    uint8_t *prop_b;
    uint32_t flat_size_b;
    uint32_t prop_size_b;
    uint32_t active_index;
    uint8_t reserved4[20];
    void *queue_head;
    void *queue_tail;
    uint32_t queued_bytes;
    uint32_t dropped;
    uint32_t frame_cap;
    uint32_t byte_cap;
} FrvnElementRegion;

#define FRVN_PIN(field, off) \
    FRVN_STATIC_ASSERT(offsetof(FrvnElementRegion, field) == (off), "region field " #field " moved")
FRVN_PIN(magic, FRVN_OFF_MAGIC);
FRVN_PIN(version, FRVN_OFF_VERSION);
FRVN_PIN(shutdown, FRVN_OFF_SHUTDOWN);
FRVN_PIN(alive, FRVN_OFF_ALIVE);
FRVN_PIN(node_count, FRVN_OFF_NODE_COUNT);
FRVN_PIN(flat_size_a, FRVN_OFF_FLAT_SIZE_A);
FRVN_PIN(prop_size_a, FRVN_OFF_PROP_SIZE_A);
FRVN_PIN(reserved0, 28);
FRVN_PIN(tree_mutex, FRVN_OFF_TREE_MUTEX);
FRVN_PIN(tree_cond, FRVN_OFF_TREE_COND);
FRVN_PIN(event_mutex, FRVN_OFF_EVENT_MUTEX);
FRVN_PIN(event_cond, FRVN_OFF_EVENT_COND);
FRVN_PIN(event_size, FRVN_OFF_EVENT_SIZE);
FRVN_PIN(event_count, FRVN_OFF_EVENT_COUNT);
FRVN_PIN(event_buffer, FRVN_OFF_EVENT_BUFFER);
FRVN_PIN(flat_a, FRVN_OFF_FLAT_A);
FRVN_PIN(prop_a, FRVN_OFF_PROP_A);
FRVN_PIN(shadow_flat, FRVN_OFF_SHADOW_FLAT);
FRVN_PIN(shadow_prop, FRVN_OFF_SHADOW_PROP);
FRVN_PIN(shadow_nodes, FRVN_OFF_SHADOW_NODES);
FRVN_PIN(shadow_flat_size, FRVN_OFF_SHADOW_FLAT_SIZE);
FRVN_PIN(shadow_prop_size, FRVN_OFF_SHADOW_PROP_SIZE);
FRVN_PIN(type_count, FRVN_OFF_TYPE_COUNT);
FRVN_PIN(reserved1, 4405);
FRVN_PIN(type_offsets, FRVN_OFF_TYPE_OFFSETS);
FRVN_PIN(type_table, FRVN_OFF_TYPE_TABLE);
FRVN_PIN(reserved2, 8758);
FRVN_PIN(reserved3, 8760);
FRVN_PIN(format_version, FRVN_OFF_FORMAT_VERSION);
FRVN_PIN(runtime_flags, FRVN_OFF_RUNTIME_FLAGS);
FRVN_PIN(force_full_epoch, FRVN_OFF_FORCE_FULL_EPOCH);
FRVN_PIN(last_full_count, FRVN_OFF_LAST_FULL_COUNT);
FRVN_PIN(last_reuse_count, FRVN_OFF_LAST_REUSE_COUNT);
FRVN_PIN(last_was_skip, FRVN_OFF_LAST_WAS_SKIP);
FRVN_PIN(last_build_ns, FRVN_OFF_LAST_BUILD_NS);
FRVN_PIN(last_total_ns, FRVN_OFF_LAST_TOTAL_NS);
FRVN_PIN(flat_b, FRVN_OFF_FLAT_B);
FRVN_PIN(prop_b, FRVN_OFF_PROP_B);
FRVN_PIN(flat_size_b, FRVN_OFF_FLAT_SIZE_B);
FRVN_PIN(prop_size_b, FRVN_OFF_PROP_SIZE_B);
FRVN_PIN(active_index, FRVN_OFF_ACTIVE_INDEX);
FRVN_PIN(reserved4, 8836);
FRVN_PIN(queue_head, FRVN_OFF_QUEUE_HEAD);
FRVN_PIN(queue_tail, FRVN_OFF_QUEUE_TAIL);
FRVN_PIN(queued_bytes, FRVN_OFF_QUEUED_BYTES);
FRVN_PIN(dropped, FRVN_OFF_DROPPED);
FRVN_PIN(frame_cap, FRVN_OFF_FRAME_CAP);
FRVN_PIN(byte_cap, FRVN_OFF_BYTE_CAP);
#undef FRVN_PIN
FRVN_STATIC_ASSERT(sizeof(FrvnElementRegion) == FRVN_REGION_HEADER_SIZE, "region header is 8,888 bytes");
FRVN_STATIC_ASSERT(sizeof(pthread_mutex_t) <= 64 && sizeof(pthread_cond_t) <= 48, "lock slots too small");

/* ---- node record (161 bytes, unaligned, pre-order) ------------------------ */

#define FRVN_NODE_SIZE 161u
#define FRVN_MAX_NODES (FRVN_BUFFER_SIZE / FRVN_NODE_SIZE) /* 3,256 */
#define FRVN_NODE_FLAG_REUSE 1u

#define FRVN_NODE_ID 0               /* u32 */
#define FRVN_NODE_TYPE 4             /* u16 */
#define FRVN_NODE_CHILD_COUNT 6      /* u16 */
#define FRVN_NODE_FIRST_CHILD 8      /* u32 */
#define FRVN_NODE_ON_PRESS 12        /* u32 */
#define FRVN_NODE_ON_LONG_PRESS 16   /* u32 */
#define FRVN_NODE_WIDTH 20           /* f32 */
#define FRVN_NODE_WIDTH_MODE 24      /* u8 */
#define FRVN_NODE_HEIGHT 25          /* f32 */
#define FRVN_NODE_HEIGHT_MODE 29     /* u8 */
#define FRVN_NODE_PADDING 30         /* f32 x4: top, right, bottom, left */
#define FRVN_NODE_MARGIN 46          /* f32 x4 */
#define FRVN_NODE_FLEX_GROW 62       /* f32 */
#define FRVN_NODE_FLEX_SHRINK 66     /* f32 */
#define FRVN_NODE_ALIGN_SELF 70      /* u8 */
#define FRVN_NODE_ALIGN_ITEMS 71     /* u8 */
#define FRVN_NODE_JUSTIFY 72         /* u8 */
#define FRVN_NODE_GAP 73             /* f32 */
#define FRVN_NODE_SAFE_AREA 77       /* u8 */
#define FRVN_NODE_MIN_WIDTH 78       /* f32 */
#define FRVN_NODE_MIN_HEIGHT 82      /* f32 */
#define FRVN_NODE_MAX_WIDTH 86       /* f32 */
#define FRVN_NODE_MAX_HEIGHT 90      /* f32 */
#define FRVN_NODE_FLEX_BASIS 94      /* f32 */
#define FRVN_NODE_BASIS_MODE 98      /* u8 */
#define FRVN_NODE_FLEX_WRAP 99       /* u8 */
#define FRVN_NODE_FLEX_DIRECTION 100 /* u8 */
#define FRVN_NODE_POSITION_TYPE 101  /* u8 */
#define FRVN_NODE_POSITION 102       /* f32 x4 */
#define FRVN_NODE_DISPLAY 118        /* u8 */
#define FRVN_NODE_OVERFLOW 119       /* u8 */
#define FRVN_NODE_ALIGN_CONTENT 120  /* u8 */
#define FRVN_NODE_DIRECTION 121      /* u8 */
#define FRVN_NODE_ASPECT_RATIO 122   /* f32 */
#define FRVN_NODE_ROW_GAP 126        /* f32 */
#define FRVN_NODE_BG_COLOR 130       /* u32 ARGB */
#define FRVN_NODE_BORDER_RADIUS 134  /* f32 */
#define FRVN_NODE_BORDER_WIDTH 138   /* f32 */
#define FRVN_NODE_BORDER_COLOR 142   /* u32 ARGB */
#define FRVN_NODE_OPACITY 146        /* f32 */
#define FRVN_NODE_ELEVATION 150      /* f32 */
#define FRVN_NODE_PROPS_OFFSET 154   /* u32 */
#define FRVN_NODE_PROPS_LEN 158      /* u16 */
#define FRVN_NODE_FLAGS 160          /* u8 */

/* Each field ends where the next one starts, and the last ends at 161. */
#define FRVN_FOLLOWS(a, width, b) FRVN_STATIC_ASSERT((a) + (width) == (b), #a " does not end at " #b)
FRVN_FOLLOWS(FRVN_NODE_ID, 4, FRVN_NODE_TYPE);
FRVN_FOLLOWS(FRVN_NODE_TYPE, 2, FRVN_NODE_CHILD_COUNT);
FRVN_FOLLOWS(FRVN_NODE_CHILD_COUNT, 2, FRVN_NODE_FIRST_CHILD);
FRVN_FOLLOWS(FRVN_NODE_FIRST_CHILD, 4, FRVN_NODE_ON_PRESS);
FRVN_FOLLOWS(FRVN_NODE_ON_PRESS, 4, FRVN_NODE_ON_LONG_PRESS);
FRVN_FOLLOWS(FRVN_NODE_ON_LONG_PRESS, 4, FRVN_NODE_WIDTH);
FRVN_FOLLOWS(FRVN_NODE_WIDTH, 4, FRVN_NODE_WIDTH_MODE);
FRVN_FOLLOWS(FRVN_NODE_WIDTH_MODE, 1, FRVN_NODE_HEIGHT);
FRVN_FOLLOWS(FRVN_NODE_HEIGHT, 4, FRVN_NODE_HEIGHT_MODE);
FRVN_FOLLOWS(FRVN_NODE_HEIGHT_MODE, 1, FRVN_NODE_PADDING);
FRVN_FOLLOWS(FRVN_NODE_PADDING, 16, FRVN_NODE_MARGIN);
FRVN_FOLLOWS(FRVN_NODE_MARGIN, 16, FRVN_NODE_FLEX_GROW);
FRVN_FOLLOWS(FRVN_NODE_FLEX_GROW, 4, FRVN_NODE_FLEX_SHRINK);
FRVN_FOLLOWS(FRVN_NODE_FLEX_SHRINK, 4, FRVN_NODE_ALIGN_SELF);
FRVN_FOLLOWS(FRVN_NODE_ALIGN_SELF, 1, FRVN_NODE_ALIGN_ITEMS);
FRVN_FOLLOWS(FRVN_NODE_ALIGN_ITEMS, 1, FRVN_NODE_JUSTIFY);
FRVN_FOLLOWS(FRVN_NODE_JUSTIFY, 1, FRVN_NODE_GAP);
FRVN_FOLLOWS(FRVN_NODE_GAP, 4, FRVN_NODE_SAFE_AREA);
FRVN_FOLLOWS(FRVN_NODE_SAFE_AREA, 1, FRVN_NODE_MIN_WIDTH);
FRVN_FOLLOWS(FRVN_NODE_MIN_WIDTH, 4, FRVN_NODE_MIN_HEIGHT);
FRVN_FOLLOWS(FRVN_NODE_MIN_HEIGHT, 4, FRVN_NODE_MAX_WIDTH);
FRVN_FOLLOWS(FRVN_NODE_MAX_WIDTH, 4, FRVN_NODE_MAX_HEIGHT);
FRVN_FOLLOWS(FRVN_NODE_MAX_HEIGHT, 4, FRVN_NODE_FLEX_BASIS);
FRVN_FOLLOWS(FRVN_NODE_FLEX_BASIS, 4, FRVN_NODE_BASIS_MODE);
FRVN_FOLLOWS(FRVN_NODE_BASIS_MODE, 1, FRVN_NODE_FLEX_WRAP);
FRVN_FOLLOWS(FRVN_NODE_FLEX_WRAP, 1, FRVN_NODE_FLEX_DIRECTION);
FRVN_FOLLOWS(FRVN_NODE_FLEX_DIRECTION, 1, FRVN_NODE_POSITION_TYPE);
FRVN_FOLLOWS(FRVN_NODE_POSITION_TYPE, 1, FRVN_NODE_POSITION);
FRVN_FOLLOWS(FRVN_NODE_POSITION, 16, FRVN_NODE_DISPLAY);
FRVN_FOLLOWS(FRVN_NODE_DISPLAY, 1, FRVN_NODE_OVERFLOW);
FRVN_FOLLOWS(FRVN_NODE_OVERFLOW, 1, FRVN_NODE_ALIGN_CONTENT);
FRVN_FOLLOWS(FRVN_NODE_ALIGN_CONTENT, 1, FRVN_NODE_DIRECTION);
FRVN_FOLLOWS(FRVN_NODE_DIRECTION, 1, FRVN_NODE_ASPECT_RATIO);
FRVN_FOLLOWS(FRVN_NODE_ASPECT_RATIO, 4, FRVN_NODE_ROW_GAP);
FRVN_FOLLOWS(FRVN_NODE_ROW_GAP, 4, FRVN_NODE_BG_COLOR);
FRVN_FOLLOWS(FRVN_NODE_BG_COLOR, 4, FRVN_NODE_BORDER_RADIUS);
FRVN_FOLLOWS(FRVN_NODE_BORDER_RADIUS, 4, FRVN_NODE_BORDER_WIDTH);
FRVN_FOLLOWS(FRVN_NODE_BORDER_WIDTH, 4, FRVN_NODE_BORDER_COLOR);
FRVN_FOLLOWS(FRVN_NODE_BORDER_COLOR, 4, FRVN_NODE_OPACITY);
FRVN_FOLLOWS(FRVN_NODE_OPACITY, 4, FRVN_NODE_ELEVATION);
FRVN_FOLLOWS(FRVN_NODE_ELEVATION, 4, FRVN_NODE_PROPS_OFFSET);
FRVN_FOLLOWS(FRVN_NODE_PROPS_OFFSET, 4, FRVN_NODE_PROPS_LEN);
FRVN_FOLLOWS(FRVN_NODE_PROPS_LEN, 2, FRVN_NODE_FLAGS);
FRVN_FOLLOWS(FRVN_NODE_FLAGS, 1, FRVN_NODE_SIZE);
FRVN_STATIC_ASSERT(FRVN_MAX_NODES == 3256u, "3,256 records fit a flat buffer");

/* Size modes (width/height) and flex-basis modes. */
enum { FRVN_SIZE_FIXED = 0, FRVN_SIZE_WRAP = 1, FRVN_SIZE_FILL = 2, FRVN_SIZE_PERCENT = 3 };
enum { FRVN_BASIS_AUTO = 0, FRVN_BASIS_POINTS = 1, FRVN_BASIS_PERCENT = 2 };

/* ---- property blob -------------------------------------------------------- */

/* Value tags (ValType). */
enum {
    FRVN_VAL_U8 = 0,
    FRVN_VAL_U16 = 1,
    FRVN_VAL_U32 = 2,
    FRVN_VAL_I32 = 3,
    FRVN_VAL_F32 = 4,
    FRVN_VAL_BOOL = 5,
    FRVN_VAL_STRING = 6,
    FRVN_VAL_COLOR = 7, /* readers only; never written */
    FRVN_VAL_CALLBACK = 8,
    FRVN_VAL_STRING_ARRAY = 9
};

#define FRVN_PROP_KEY_COUNT 44u
#define FRVN_PROP_KEY_INLINE 255u
#define FRVN_PROP_MAX_ENTRIES 255u
#define FRVN_BLOB_MAX_LEN 65535u

/* The property-key table, ids 0..43, in order (PropKey.table): X(name) for
 * each key, so a side can take the names, their lengths or both. */
/* clang-format off */
#define FRVN_PROP_KEYS(X) \
    X("text") \
    X("label") \
    X("value") \
    X("color") \
    X("on_press") \
    X("on_change") \
    X("on_submit") \
    X("on_dismiss") \
    X("disabled") \
    X("placeholder") \
    X("font_size") \
    X("font_weight") \
    X("text_align") \
    X("max_lines") \
    X("src") \
    X("fit") \
    X("tint_color") \
    X("label_color") \
    X("keyboard") \
    X("secure") \
    X("max_length") \
    X("multiline") \
    X("horizontal") \
    X("shows_indicators") \
    X("min") \
    X("max") \
    X("step") \
    X("track_color") \
    X("size") \
    X("name") \
    X("options") \
    X("count") \
    X("text_color") \
    X("variant") \
    X("headline") \
    X("supporting") \
    X("overline") \
    X("leading_icon") \
    X("trailing_icon") \
    X("headline_color") \
    X("supporting_color") \
    X("selected_index") \
    X("icon") \
    X("visible")
/* clang-format on */
#define FRVN_PROP_KEY_NAME_ITEM(name) name,
/* The names as an initializer list: {FRVN_PROP_KEY_NAMES}. */
#define FRVN_PROP_KEY_NAMES FRVN_PROP_KEYS(FRVN_PROP_KEY_NAME_ITEM)
#define FRVN_PROP_KEY_ONE(name) +1
FRVN_STATIC_ASSERT(0 FRVN_PROP_KEYS(FRVN_PROP_KEY_ONE) == FRVN_PROP_KEY_COUNT, "one name per property key id");
#undef FRVN_PROP_KEY_ONE

/* ---- event frames --------------------------------------------------------- */

#define FRVN_EVENT_MAGIC 0x46564556u /* "FVEV" */

#define FRVN_EV_SIZE 0         /* u32: bytes after this field = 25 + payload length */
#define FRVN_EV_MAGIC 4        /* u32 */
#define FRVN_EV_TYPE 8         /* u8 */
#define FRVN_EV_CALLBACK_ID 9  /* u32 */
#define FRVN_EV_NODE_ID 13     /* u32 */
#define FRVN_EV_TIMESTAMP 17   /* i64, ms since the epoch (wall clock) */
#define FRVN_EV_PAYLOAD_LEN 25 /* u32 */
#define FRVN_EV_PAYLOAD 29     /* bytes */
#define FRVN_EV_HEADER_SIZE 29u
#define FRVN_EV_SIZE_BASE 25u /* size field of a frame without payload */
/* Largest payload whose size field (25 + payload) still fits in a u32. */
#define FRVN_EV_MAX_PAYLOAD (0xFFFFFFFFu - FRVN_EV_SIZE_BASE)

FRVN_FOLLOWS(FRVN_EV_SIZE, 4, FRVN_EV_MAGIC);
FRVN_FOLLOWS(FRVN_EV_MAGIC, 4, FRVN_EV_TYPE);
FRVN_FOLLOWS(FRVN_EV_TYPE, 1, FRVN_EV_CALLBACK_ID);
FRVN_FOLLOWS(FRVN_EV_CALLBACK_ID, 4, FRVN_EV_NODE_ID);
FRVN_FOLLOWS(FRVN_EV_NODE_ID, 4, FRVN_EV_TIMESTAMP);
FRVN_FOLLOWS(FRVN_EV_TIMESTAMP, 8, FRVN_EV_PAYLOAD_LEN);
FRVN_FOLLOWS(FRVN_EV_PAYLOAD_LEN, 4, FRVN_EV_PAYLOAD);
FRVN_STATIC_ASSERT(FRVN_EV_PAYLOAD == FRVN_EV_HEADER_SIZE && FRVN_EV_HEADER_SIZE - 4 == FRVN_EV_SIZE_BASE,
                   "event frame header is 29 bytes");

/* Event types (EventType). */
enum {
    FRVN_EVENT_PRESS = 0,
    FRVN_EVENT_LONG_PRESS = 1,
    FRVN_EVENT_TEXT_CHANGE = 2,
    FRVN_EVENT_TOGGLE_CHANGE = 3,
    FRVN_EVENT_SUBMIT = 4,
    FRVN_EVENT_FOCUS = 5,
    FRVN_EVENT_BLUR = 6,
    FRVN_EVENT_SCROLL = 7,
    FRVN_EVENT_SYSTEM_BACK = 8,
    FRVN_EVENT_SLIDER_CHANGE = 9,
    FRVN_EVENT_CHECKBOX_CHANGE = 10,
    FRVN_EVENT_RADIO_CHANGE = 11,
    FRVN_EVENT_SELECT_CHANGE = 12,
    FRVN_EVENT_TAB_CHANGE = 13,
    FRVN_EVENT_SHEET_DISMISS = 14,
    FRVN_EVENT_HOT_RELOAD = 15,
    FRVN_EVENT_FERRO = 20
};

/* ---- the older UI region (one shared mapping) ----------------------------- */

#define FRVN_UI_MAGIC 0x46565632u       /* "FVV2", region and tree stream */
#define FRVN_UI_PATCH_MAGIC 0x46565031u /* "FVP1" */
#define FRVN_UI_REGION_SIZE 4981024u
#define FRVN_UI_TREE_AREA 288u
#define FRVN_UI_TREE_BUFFER_SIZE 2097152u
#define FRVN_UI_PATCH_AREA 4194592u
#define FRVN_UI_PATCH_SIZE 524288u
#define FRVN_UI_EVENT_AREA 4718880u
#define FRVN_UI_EVENT_SIZE 262144u
#define FRVN_UI_LAYOUT_BLOCK 58u
#define FRVN_UI_STYLE_BLOCK 24u

typedef struct FrvnUIRegionHeader {
    uint32_t magic;
    uint32_t tree_offset;
    uint32_t tree_size;
    uint32_t tree_version;
    uint32_t reserved0;
    uint32_t patch_offset;
    uint32_t patch_size;
    uint32_t patch_version;
    uint32_t reserved1;
    uint32_t event_offset;
    uint32_t event_size;
    uint32_t event_pending;
    FrvnMutexSlot event_mutex;
    FrvnCondSlot event_cond;
    FrvnMutexSlot publish_mutex;
    FrvnCondSlot publish_cond;
    uint32_t shutdown;
    uint32_t alive;
    uint32_t active_tree;
    uint8_t reserved2[4];
} FrvnUIRegionHeader;

#define FRVN_UI_PIN(field, off) \
    FRVN_STATIC_ASSERT(offsetof(FrvnUIRegionHeader, field) == (off), "UI region field " #field " moved")
FRVN_UI_PIN(tree_offset, 4);
FRVN_UI_PIN(tree_size, 8);
FRVN_UI_PIN(tree_version, 12);
FRVN_UI_PIN(patch_offset, 20);
FRVN_UI_PIN(patch_size, 24);
FRVN_UI_PIN(patch_version, 28);
FRVN_UI_PIN(event_offset, 36);
FRVN_UI_PIN(event_size, 40);
FRVN_UI_PIN(event_pending, 44);
FRVN_UI_PIN(event_mutex, 48);
FRVN_UI_PIN(event_cond, 112);
FRVN_UI_PIN(publish_mutex, 160);
FRVN_UI_PIN(publish_cond, 224);
FRVN_UI_PIN(shutdown, 272);
FRVN_UI_PIN(alive, 276);
FRVN_UI_PIN(active_tree, 280);
#undef FRVN_UI_PIN
FRVN_STATIC_ASSERT(sizeof(FrvnUIRegionHeader) == FRVN_UI_TREE_AREA, "UI header is 288 bytes");
FRVN_STATIC_ASSERT(FRVN_UI_TREE_AREA + 2 * FRVN_UI_TREE_BUFFER_SIZE == FRVN_UI_PATCH_AREA, "patch area");
FRVN_STATIC_ASSERT(FRVN_UI_PATCH_AREA + FRVN_UI_PATCH_SIZE == FRVN_UI_EVENT_AREA, "event area");
FRVN_STATIC_ASSERT(FRVN_UI_EVENT_AREA + FRVN_UI_EVENT_SIZE == FRVN_UI_REGION_SIZE, "UI region size");
FRVN_STATIC_ASSERT(4 + 1 + 4 + 1 + 16 + 16 + 4 + 4 + 1 + 1 + 1 + 4 + 1 == FRVN_UI_LAYOUT_BLOCK, "layout block");

/* UI event slot: u32 magic, u8 type, u32 callback, u32 node, i64 timestamp,
 * u16 payload length, payload. */
#define FRVN_UI_EV_MAGIC 0
#define FRVN_UI_EV_TYPE 4
#define FRVN_UI_EV_CALLBACK_ID 5
#define FRVN_UI_EV_NODE_ID 9
#define FRVN_UI_EV_TIMESTAMP 13
#define FRVN_UI_EV_PAYLOAD_LEN 21
#define FRVN_UI_EV_PAYLOAD 23

#undef FRVN_FOLLOWS

#ifdef __cplusplus
}
#endif

#endif
