/* The ferrovane module: the PHP functions of the element region, the older
 * UI region and the call bridge. */
#include "php_ferrovane.h"

#include <ext/json/php_json.h>
#include <ext/standard/info.h>
#include <zend_smart_str.h>

#include "ferro_app_entry.h"
#include "ferro_element_api.h"
#include "frvn_atomic.h"
#include "frvn_event_codec.h"
#include "frvn_events.h"
#include "frvn_log.h"
#include "frvn_publish.h"
#include "frvn_region.h"
#include "frvn_ui_region.h"

/* ---- settings ------------------------------------------------------------------ */

/* Unset, empty or no digits: the default; else strtoull with base 0, cut to
 * 32 bits. */
static uint32_t setting_u32(const char *text, uint32_t fallback)
{
    /* An empty variable counts as unset, so exporting a blank value cannot turn a limit into zero. */
    if (!text || !*text) return fallback;
    char *end = NULL;
    unsigned long long v = strtoull(text, &end, 0);
    /* strtoull leaves end at the start when it read no digits. Text after the digits is ignored:
       "64k" gives 64, while "k64" gives the fallback. */
    if (end == text) return fallback;
    /* Base 0 lets the prefix choose the radix: "0x1F" gives 31, "010" gives 8 and "10" gives 10. */
    return (uint32_t)v;
}

/* The region's settings, read from the environment once for each init. */
static FrvnRegionSettings region_settings(void)
{
    FrvnRegionSettings s;
    /* PHP threads read the environment under the engine's lock; so do we. */
    tsrm_env_lock();
    /* getenv returns a pointer into the environment, so each text is parsed to a number before the
       lock is released, and no such pointer outlives it. */
    s.runtime_flags = setting_u32(getenv("FRVN_RUNTIME_FLAGS"), FRVN_DEFAULT_RUNTIME_FLAGS);
    s.queue_max_frames = setting_u32(getenv("FRVN_EVENT_QUEUE_MAX_FRAMES"), FRVN_DEFAULT_QUEUE_MAX_FRAMES);
    s.queue_max_bytes = setting_u32(getenv("FRVN_EVENT_QUEUE_MAX_BYTES"), FRVN_DEFAULT_QUEUE_MAX_BYTES);
    tsrm_env_unlock();
    return s;
}

/* ---- events to PHP ------------------------------------------------------------------ */

static void add_bytes(zval *out, const char *key, const uint8_t *p, uint32_t n)
{
    /* A null pointer becomes an empty string, so once a caller has decided to add the key, PHP
       finds a string under it. The length is passed on, so NUL bytes inside the value survive. */
    if (p) {
        add_assoc_stringl(out, key, (const char *)p, n);
    } else {
        add_assoc_string(out, key, "");
    }
}

/* Turns one frame into a PHP array by decoding it again. The decoder's result is not looked at
   here, so the caller must have checked the frame first, as element_wait_event does. Type, ids and
   timestamp are set for every event; the other keys appear only when the decoder marked them as
   present, so PHP code has to test for them. Strings are copied into the array, which lets the
   caller free the frame afterwards. */
static void event_to_array(const uint8_t *frame, size_t len, zval *out)
{
    FrvnDecodedEvent e;
    frvn_event_decode(frame, len, &e);
    array_init(out);
    add_assoc_long(out, "type", (zend_long)e.type);
    add_assoc_long(out, "callback_id", (zend_long)e.callback_id);
    add_assoc_long(out, "node_id", (zend_long)e.node_id);
    add_assoc_long(out, "timestamp", (zend_long)e.timestamp);
    if (e.has_xy) {
        add_assoc_double(out, "x", e.x);
        add_assoc_double(out, "y", e.y);
    }
    if (e.has_text) add_bytes(out, "text", e.text, e.text_len);
    /* The kind picks the PHP type of "value". For a kind outside these four the key is left out,
       not set to null. */
    switch (e.value_kind) {
    case FRVN_VALUE_BOOL:
        add_assoc_bool(out, "value", e.value_bool);
        break;
    case FRVN_VALUE_FLOAT:
        add_assoc_double(out, "value", e.value_float);
        break;
    case FRVN_VALUE_STRING:
        add_bytes(out, "value", e.value_str, e.value_str_len);
        break;
    case FRVN_VALUE_INT:
        add_assoc_long(out, "value", (zend_long)e.value_int);
        break;
    default:
        break;
    }
    /* The four floats have a fixed order: offset x, offset y, content width, content height. */
    if (e.has_scroll) {
        add_assoc_double(out, "offset_x", e.scroll[0]);
        add_assoc_double(out, "offset_y", e.scroll[1]);
        add_assoc_double(out, "content_width", e.scroll[2]);
        add_assoc_double(out, "content_height", e.scroll[3]);
    }
    if (e.has_event_name) add_bytes(out, "event", e.event_name, e.event_name_len);
    if (e.has_payload) {
        zval decoded;
        /* Undefined stands for "no usable array yet"; the test after the decoding relies on it. */
        ZVAL_UNDEF(&decoded);
        if (e.json && e.json_len) {
            /* The decoder expects a NUL after the text, as in a PHP string. */
            zend_string *json = zend_string_init((const char *)e.json, e.json_len, 0);
            /* Objects become associative arrays, and nesting is limited to 512 levels. Valid JSON
               that is not an array or object, such as 5 or "x", is dropped just like text that
               does not parse. */
            if (php_json_decode_ex(&decoded, ZSTR_VAL(json), ZSTR_LEN(json), PHP_JSON_OBJECT_AS_ARRAY, 512) !=
                    SUCCESS ||
                Z_TYPE(decoded) != IS_ARRAY) {
                zval_ptr_dtor(&decoded);
                ZVAL_UNDEF(&decoded);
            }
            zend_string_release(json);
        }
        /* Missing, malformed and scalar payloads all end up as an empty array, so "payload" is an
           array whenever the key exists. */
        if (Z_TYPE(decoded) == IS_UNDEF) array_init(&decoded);
        /* The result array takes over the decoded value, which is why it is not destroyed here. */
        add_assoc_zval(out, "payload", &decoded);
    }
}

/* Waits for the next event and fills 'out' with its array: 1, 0 (time-out,
 * malformed frame, no region) or -1 (shutdown has begun). */
static int element_wait_event(int32_t timeout_ms, zval *out)
{
    uint8_t *frame;
    size_t len;
    int rc = frvn_event_take(timeout_ms, &frame, &len);
    /* Anything but 1 means there is no frame to read or free, and 'out' stays untouched. */
    if (rc != 1) return rc;
    FrvnDecodedEvent check;
    /* A first decode only to validate: the frame is rejected before 'out' becomes an array. The
       decoder's size and magic go to the log, so the frame can be diagnosed after it is gone. */
    if (!frvn_event_decode(frame, len, &check)) {
        frvn_log("[Ferrovane_Element ERROR] Discarding malformed event frame (%u bytes, magic=0x%08x)", check.size,
                 check.magic);
        /* The taken frame belongs to this function and comes from malloc, so both the reject path
           and the normal path must free it. */
        free(frame);
        return 0;
    }
    /* The frame has to stay alive until the array is complete, because the conversion reads it
       again. */
    event_to_array(frame, len, out);
    free(frame);
    return 1;
}

/* ---- call bridge --------------------------------------------------------------------- */

PHP_FUNCTION(ferrovane_call)
{
    char *method, *params;
    size_t method_len, params_len;
    ZEND_PARSE_PARAMETERS_START(2, 2)
    Z_PARAM_STRING(method, method_len)
    Z_PARAM_STRING(params, params_len)
    ZEND_PARSE_PARAMETERS_END();
    /* The bridge gets the bare C strings without their lengths. Its reply is a malloc string that
       this function owns. */
    char *reply = FerrovaneCall(method, params);
    /* No reply becomes PHP null, which a script can tell apart from an empty reply string. */
    if (!reply) RETURN_NULL();
    /* RETVAL_STRING copies the text and, unlike RETURN_STRING, does not leave the function, so the
       C reply can still be freed. */
    RETVAL_STRING(reply);
    free(reply);
}

PHP_FUNCTION(ferrovane_can)
{
    char *method;
    size_t method_len;
    ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_STRING(method, method_len)
    ZEND_PARSE_PARAMETERS_END();
    RETURN_BOOL(FerrovaneCan(method) != 0);
}

/* ---- UI region ----------------------------------------------------------------------------- */

PHP_FUNCTION(ferrovane_ui_init)
{
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_BOOL(fvui_init());
}

PHP_FUNCTION(ferrovane_ui_render)
{
    HashTable *tree;
    ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_ARRAY_HT(tree)
    ZEND_PARSE_PARAMETERS_END();
    /* A zero address is the sign that the UI region is not set up. The script then gets a warning
       and false, not an exception, and the renderer is not entered. */
    if (!fvui_region_address()) {
        php_error_docref(NULL, E_WARNING, "UI not initialized. Call ferrovane_ui_init() first.");
        RETURN_FALSE;
    }
    RETURN_BOOL(fvui_render(tree));
}

PHP_FUNCTION(ferrovane_ui_patch)
{
    HashTable *patches;
    ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_ARRAY_HT(patches)
    ZEND_PARSE_PARAMETERS_END();
    /* Patches need the region as much as a full render does, so the same test comes first. */
    if (!fvui_region_address()) {
        php_error_docref(NULL, E_WARNING, "UI not initialized. Call ferrovane_ui_init() first.");
        RETURN_FALSE;
    }
    RETURN_BOOL(fvui_patch(patches));
}

PHP_FUNCTION(ferrovane_ui_wait_event)
{
    /* The default must agree with the "-1" declared in arginfo_wait_event, which is what
       reflection shows to PHP code. */
    zend_long timeout = -1;
    ZEND_PARSE_PARAMETERS_START(0, 1)
    Z_PARAM_OPTIONAL
    Z_PARAM_LONG(timeout)
    ZEND_PARSE_PARAMETERS_END();
    /* With no region the call returns null at once and does not wait, so a loop that ignores the
       warning would spin. */
    if (!fvui_region_address()) {
        php_error_docref(NULL, E_WARNING, "UI not initialized.");
        RETURN_NULL();
    }
    /* The callee fills return_value directly. Every result other than 1 is turned into null, so
       the script sees either an event or null. */
    if (fvui_wait_event((int32_t)timeout, return_value) != 1) RETURN_NULL();
}

PHP_FUNCTION(ferrovane_ui_reset)
{
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_BOOL(fvui_reset());
}

PHP_FUNCTION(ferrovane_ui_shutdown)
{
    ZEND_PARSE_PARAMETERS_NONE();
    /* No test for a region here: the call goes through even when ferrovane_ui_init was not called
       before. */
    fvui_shutdown();
}

PHP_FUNCTION(ferrovane_ui_get_region_address)
{
    ZEND_PARSE_PARAMETERS_NONE();
    /* The address is handed out as a plain integer. The UI functions above take 0 to mean that
       there is no region. */
    RETURN_LONG((zend_long)fvui_region_address());
}

/* ---- element region -------------------------------------------------------------------------- */

PHP_FUNCTION(ferrovane_element_init)
{
    ZEND_PARSE_PARAMETERS_NONE();
    /* The environment is read on each call, so a changed variable can reach a later init. The
       settings live on this stack frame and are valid only during the call. */
    FrvnRegionSettings settings = region_settings();
    RETURN_BOOL(frvn_element_init(&settings));
}

PHP_FUNCTION(ferrovane_element_publish)
{
    zval *tree;
    ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_ARRAY(tree)
    ZEND_PARSE_PARAMETERS_END();
    /* Publishing needs a region; without one the script gets a warning and false before the tree
       is looked at. */
    if (!frvn_region()) {
        php_error_docref(NULL, E_WARNING, "Element not initialized. Call ferrovane_element_init() first.");
        RETURN_FALSE;
    }
    RETURN_BOOL(frvn_element_publish(tree));
}

PHP_FUNCTION(ferrovane_element_wait_event)
{
    zend_long timeout = -1;
    ZEND_PARSE_PARAMETERS_START(0, 1)
    Z_PARAM_OPTIONAL
    Z_PARAM_LONG(timeout)
    ZEND_PARSE_PARAMETERS_END();
    if (!frvn_region()) {
        php_error_docref(NULL, E_WARNING, "Element not initialized.");
        RETURN_NULL();
    }
    /* A time-out, a malformed frame and a shutdown (0, 0 and -1) all reach PHP as null. A script
       that loops on this function cannot tell from the result which of them happened. */
    if (element_wait_event((int32_t)timeout, return_value) != 1) RETURN_NULL();
}

/* Posts an event named by the script into the element event queue. Bad arguments throw before
   anything else is tested, even when there is no region. A missing region, a payload that cannot
   be encoded and one that is too large only warn and return false. The name and the JSON text are
   packed into one temporary buffer, which is released before returning. */
PHP_FUNCTION(ferrovane_post_event)
{
    zend_string *event;
    HashTable *payload_ht = NULL;
    zend_string *payload_str = NULL;
    zend_long callback_id = 0, node_id = 0;
    ZEND_PARSE_PARAMETERS_START(1, 4)
    Z_PARAM_STR(event)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT_OR_STR(payload_ht, payload_str)
    Z_PARAM_LONG(callback_id)
    Z_PARAM_LONG(node_id)
    ZEND_PARSE_PARAMETERS_END();
    /* The ids travel as 32-bit words. Testing them before the cast makes 4294967296 an error; the
       cast alone would turn it into 0. The first number given to zend_argument_value_error is the
       argument's position, counted from 1. */
    if (callback_id < 0 || callback_id > (zend_long)0xFFFFFFFFu) {
        zend_argument_value_error(3, "must be between 0 and 4294967295");
        RETURN_THROWS();
    }
    if (node_id < 0 || node_id > (zend_long)0xFFFFFFFFu) {
        zend_argument_value_error(4, "must be between 0 and 4294967295");
        RETURN_THROWS();
    }
    if (ZSTR_LEN(event) == 0) {
        zend_argument_value_error(1, "cannot be empty");
        RETURN_THROWS();
    }
    if (!frvn_region()) {
        php_error_docref(NULL, E_WARNING, "Element runtime is not initialized; event not posted.");
        RETURN_FALSE;
    }
    /* A zeroed smart_str holds no buffer, so smart_str_free does nothing on the paths that never
       encode. */
    smart_str json = {0};
    /* An omitted payload and an empty array both go out as "[]", without running the encoder. */
    const char *json_text = "[]";
    size_t json_len = 2;
    /* A string payload is passed on as it stands and is not parsed here. If it is not a JSON array
       or object, event_to_array later falls back to an empty array. */
    if (payload_str) {
        json_text = ZSTR_VAL(payload_str);
        json_len = ZSTR_LEN(payload_str);
    } else if (payload_ht && zend_hash_num_elements(payload_ht) > 0) {
        zval arr;
        /* This wraps the argument's table without taking a reference. The running call still owns
           the array, so 'arr' must not be destroyed. */
        ZVAL_ARR(&arr, payload_ht);
        if (php_json_encode(&json, &arr, 0) != SUCCESS) {
            /* The encoder may have written part of the text before failing, so the buffer is freed
               on this path too. */
            smart_str_free(&json);
            php_error_docref(NULL, E_WARNING, "Event payload could not be encoded as JSON; event not posted.");
            RETURN_FALSE;
        }
        /* json_text now points into this buffer, so it must not be freed until the payload has
           been packed. */
        smart_str_0(&json);
        json_text = ZSTR_VAL(json.s);
        json_len = ZSTR_LEN(json.s);
    }
    /* Eight bytes are added to the two texts: the name "tap" with "[]" gives 8 + 3 + 2 = 13. The
       sum is made in 64 bits so that it can pass the 32-bit limit and be caught by the next test. */
    uint64_t total = 8 + (uint64_t)ZSTR_LEN(event) + json_len;
    if (total > 0xFFFFFFFFu) {
        smart_str_free(&json);
        php_error_docref(NULL, E_WARNING, "Event payload is too large to frame; event not posted.");
        RETURN_FALSE;
    }
    uint8_t *payload = emalloc((size_t)total);
    /* Since the total fits 32 bits, each of the two lengths does as well, and these casts lose
       nothing. */
    frvn_event_payload_named(payload, ZSTR_VAL(event), (uint32_t)ZSTR_LEN(event), json_text, (uint32_t)json_len);
    int ok = frvn_element_post_event(FRVN_EVENT_FERRO, (uint32_t)callback_id, (uint32_t)node_id, payload,
                                     (uint32_t)total);
    /* The buffer is released as soon as the post returns, whether it worked or not, so the queue
       must not keep a pointer to it. */
    efree(payload);
    smart_str_free(&json);
    RETURN_BOOL(ok);
}

PHP_FUNCTION(ferrovane_element_reset)
{
    ZEND_PARSE_PARAMETERS_NONE();
    /* Unlike publishing, a reset without a region is a quiet false with no warning. */
    if (!frvn_region()) RETURN_FALSE;
    frvn_element_reset();
    RETURN_TRUE;
}

PHP_FUNCTION(ferrovane_element_shutdown)
{
    ZEND_PARSE_PARAMETERS_NONE();
    /* Can be called without a region, because no test is made before the call. */
    frvn_element_shutdown();
}

PHP_FUNCTION(ferrovane_format_version)
{
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_LONG(frvn_get_format_version());
}

PHP_FUNCTION(ferrovane_runtime_flags)
{
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_LONG(frvn_get_runtime_flags());
}

PHP_FUNCTION(ferrovane_set_runtime_flags)
{
    zend_long flags;
    ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_LONG(flags)
    ZEND_PARSE_PARAMETERS_END();
    FrvnElementRegion *r = frvn_region();
    /* Without a region the flags are dropped silently. Only the low 32 bits are kept, so -1 sets
       every flag. The relaxed store keeps the word whole but does not order any other write for
       the app's threads. */
    if (r) FRVN_STORE(&r->runtime_flags, (uint32_t)(zend_ulong)flags);
}

PHP_FUNCTION(ferrovane_force_full_frame_epoch)
{
    ZEND_PARSE_PARAMETERS_NONE();
    FrvnElementRegion *r = frvn_region();
    /* 0 is also the answer when there is no region, so it does not prove that one exists. */
    RETURN_LONG(r ? FRVN_LOAD(&r->force_full_epoch) : 0);
}

PHP_FUNCTION(ferrovane_force_full_frame)
{
    ZEND_PARSE_PARAMETERS_NONE();
    frvn_force_full_frame();
}

PHP_FUNCTION(ferrovane_active_buf)
{
    ZEND_PARSE_PARAMETERS_NONE();
    FrvnElementRegion *r = frvn_region();
    /* The acquire load pairs with a release store of the index: whoever sees the new value also
       sees what was written before that store. As above, 0 may mean no region. */
    RETURN_LONG(r ? FRVN_LOAD_ACQ(&r->active_index) : 0);
}

PHP_FUNCTION(ferrovane_last_publish_stats)
{
    ZEND_PARSE_PARAMETERS_NONE();
    FrvnPublishStats s;
    /* The struct is filled in one call and then copied into the array; no region is required here. */
    frvn_get_last_publish_stats(&s);
    array_init(return_value);
    add_assoc_long(return_value, "node_count", s.node_count);
    add_assoc_long(return_value, "full_count", s.full_count);
    add_assoc_long(return_value, "reuse_count", s.reuse_count);
    add_assoc_long(return_value, "flat_size", s.flat_size);
    add_assoc_long(return_value, "prop_size", s.prop_size);
    add_assoc_bool(return_value, "was_skip", s.was_skip != 0);
    /* Times are kept in nanoseconds and shown in milliseconds. The cast comes before the division,
       so fractions survive: 2500000 gives 2.5. */
    add_assoc_double(return_value, "build_ms", (double)s.build_ns / 1e6);
    add_assoc_double(return_value, "total_ms", (double)s.total_ns / 1e6);
    add_assoc_long(return_value, "active_buf", s.active_buf);
    add_assoc_long(return_value, "runtime_flags", s.runtime_flags);
}

PHP_FUNCTION(ferrovane_event_queue_stats)
{
    ZEND_PARSE_PARAMETERS_NONE();
    FrvnEventQueueStats s;
    /* The counters and the two limits come from one call, so a script can compare depth with
       max_frames and bytes with max_bytes from the same result. */
    frvn_get_event_queue_stats(&s);
    array_init(return_value);
    add_assoc_long(return_value, "depth", s.depth);
    add_assoc_long(return_value, "bytes", s.bytes);
    add_assoc_long(return_value, "dropped", s.dropped);
    add_assoc_long(return_value, "max_frames", s.max_frames);
    add_assoc_long(return_value, "max_bytes", s.max_bytes);
}

/* ---- streaming ----------------------------------------------------------------------------- */

PHP_FUNCTION(frvn_frame_begin)
{
    ZEND_PARSE_PARAMETERS_NONE();
    /* This calls the C function of the same name, not itself: PHP_FUNCTION puts a prefix before
       the name of the function it defines. The same holds for frvn_node_close and frvn_frame_end. */
    RETURN_BOOL(frvn_frame_begin());
}

/* Common body of frvn_node_open and frvn_node_leaf, which differ only in 'open'. It receives the
   engine's own call parameters, so it parses the script's arguments and sets the return value on
   behalf of whichever function was called. */
static void node_add(INTERNAL_FUNCTION_PARAMETERS, int open)
{
    zend_string *type;
    /* An array that is omitted or passed as null stays NULL, so frvn_node_add must accept NULL for
       each of the three. */
    HashTable *layout = NULL, *style = NULL, *props = NULL;
    zend_long on_press = 0, on_long_press = 0, id = 0;
    ZEND_PARSE_PARAMETERS_START(1, 7)
    Z_PARAM_STR(type)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT_OR_NULL(layout)
    Z_PARAM_ARRAY_HT_OR_NULL(style)
    Z_PARAM_ARRAY_HT_OR_NULL(props)
    Z_PARAM_LONG(on_press)
    Z_PARAM_LONG(on_long_press)
    Z_PARAM_LONG(id)
    ZEND_PARSE_PARAMETERS_END();
    /* The number from frvn_node_add goes back to the script unchanged. */
    RETURN_LONG(frvn_node_add(open, type, layout, style, props, on_press, on_long_press, id));
}

/* Both share arginfo_node_add, so a change to the parameters in node_add has to be made there too. */
PHP_FUNCTION(frvn_node_open) { node_add(INTERNAL_FUNCTION_PARAM_PASSTHRU, 1); }
PHP_FUNCTION(frvn_node_leaf) { node_add(INTERNAL_FUNCTION_PARAM_PASSTHRU, 0); }

PHP_FUNCTION(frvn_node_close)
{
    ZEND_PARSE_PARAMETERS_NONE();
    frvn_node_close();
}

PHP_FUNCTION(frvn_frame_end)
{
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_BOOL(frvn_frame_end());
}

/* ---- argument descriptions ------------------------------------------------------------------ */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_ferrovane_call, 0, 2, IS_STRING, 1)
ZEND_ARG_TYPE_INFO(0, method, IS_STRING, 0)
ZEND_ARG_TYPE_INFO(0, json_params, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_ferrovane_can, 0, 1, _IS_BOOL, 0)
ZEND_ARG_TYPE_INFO(0, method, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_none_bool, 0, 0, _IS_BOOL, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_none_void, 0, 0, IS_VOID, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_none_long, 0, 0, IS_LONG, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_none_array, 0, 0, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tree_bool, 0, 1, _IS_BOOL, 0)
ZEND_ARG_TYPE_INFO(0, tree, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_patches_bool, 0, 1, _IS_BOOL, 0)
ZEND_ARG_TYPE_INFO(0, patches, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_wait_event, 0, 0, IS_ARRAY, 1)
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, timeout_ms, IS_LONG, 0, "-1")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_set_runtime_flags, 0, 1, IS_VOID, 0)
ZEND_ARG_TYPE_INFO(0, flags, IS_LONG, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_post_event, 0, 1, _IS_BOOL, 0)
ZEND_ARG_TYPE_INFO(0, event, IS_STRING, 0)
ZEND_ARG_TYPE_MASK(0, payload, MAY_BE_ARRAY | MAY_BE_STRING, "[]")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, callback_id, IS_LONG, 0, "0")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, node_id, IS_LONG, 0, "0")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_node_add, 0, 1, IS_LONG, 0)
ZEND_ARG_TYPE_INFO(0, type, IS_STRING, 0)
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, layout, IS_ARRAY, 1, "null")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, style, IS_ARRAY, 1, "null")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, props, IS_ARRAY, 1, "null")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, on_press, IS_LONG, 0, "0")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, on_long_press, IS_LONG, 0, "0")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, id, IS_LONG, 0, "0")
ZEND_END_ARG_INFO()

static const zend_function_entry ferrovane_functions[] = {
    PHP_FE(ferrovane_call, arginfo_ferrovane_call) PHP_FE(ferrovane_can, arginfo_ferrovane_can)
        PHP_FE(ferrovane_ui_init, arginfo_none_bool) PHP_FE(ferrovane_ui_render, arginfo_tree_bool)
            PHP_FE(ferrovane_ui_patch, arginfo_patches_bool) PHP_FE(ferrovane_ui_wait_event, arginfo_wait_event)
                PHP_FE(ferrovane_ui_reset, arginfo_none_bool) PHP_FE(ferrovane_ui_shutdown, arginfo_none_void)
                    PHP_FE(ferrovane_ui_get_region_address, arginfo_none_long) PHP_FE(
                        ferrovane_element_init, arginfo_none_bool) PHP_FE(ferrovane_element_publish, arginfo_tree_bool)
                        PHP_FE(ferrovane_element_wait_event, arginfo_wait_event) PHP_FE(
                            ferrovane_post_event, arginfo_post_event) PHP_FE(ferrovane_element_reset, arginfo_none_bool)
                            PHP_FE(ferrovane_element_shutdown, arginfo_none_void)
                                PHP_FE(ferrovane_format_version, arginfo_none_long) PHP_FE(ferrovane_runtime_flags,
                                                                                           arginfo_none_long)
                                    PHP_FE(ferrovane_set_runtime_flags, arginfo_set_runtime_flags)
                                        PHP_FE(ferrovane_force_full_frame_epoch, arginfo_none_long)
                                            PHP_FE(ferrovane_force_full_frame, arginfo_none_void)
                                                PHP_FE(ferrovane_active_buf, arginfo_none_long)
                                                    PHP_FE(ferrovane_last_publish_stats, arginfo_none_array)
                                                        PHP_FE(ferrovane_event_queue_stats, arginfo_none_array)
                                                            PHP_FE(frvn_frame_begin, arginfo_none_bool)
                                                                PHP_FE(frvn_node_open, arginfo_node_add)
                                                                    PHP_FE(frvn_node_leaf, arginfo_node_add)
                                                                        PHP_FE(frvn_node_close, arginfo_none_void)
                                                                            PHP_FE(frvn_frame_end, arginfo_none_bool)
                                                                                PHP_FE_END};

/* ---- module ------------------------------------------------------------------------------ */

static PHP_MINIT_FUNCTION(ferrovane)
{
    (void)type;
    (void)module_number;
    /* Loading the module sets up no region; that waits until a script calls one of the init
       functions. */
    return SUCCESS;
}

static PHP_RINIT_FUNCTION(ferrovane)
{
    (void)type;
    (void)module_number;
    /* Runs before the script of each request; its counterpart is frvn_publish_request_end. */
    frvn_publish_request_start();
    return SUCCESS;
}

static PHP_RSHUTDOWN_FUNCTION(ferrovane)
{
    (void)type;
    (void)module_number;
    /* Only the publisher's request state is ended here. Neither region is shut down, so they are
       not tied to a single request. */
    frvn_publish_request_end();
    return SUCCESS;
}

static PHP_MSHUTDOWN_FUNCTION(ferrovane)
{
    (void)type;
    (void)module_number;
    /* Both regions are shut down when the module ends, whether or not a script used them. A script
       may have called either shutdown already, so both functions have to accept a repeated call. */
    frvn_element_shutdown();
    fvui_shutdown();
    return SUCCESS;
}

/* The rows are fixed texts and say nothing about whether a region is set up. */
static PHP_MINFO_FUNCTION(ferrovane)
{
    (void)zend_module;
    php_info_print_table_start();
    php_info_print_table_row(2, "ferrovane support", "enabled");
    php_info_print_table_row(2, "ferro ui", "enabled");
    php_info_print_table_row(2, "platform", "ios");
    php_info_print_table_end();
}

/* clang-format off */
zend_module_entry ferrovane_module_entry = {STANDARD_MODULE_HEADER,
                                            PHP_FERROVANE_EXTNAME,
                                            ferrovane_functions,
                                            PHP_MINIT(ferrovane),
                                            PHP_MSHUTDOWN(ferrovane),
                                            PHP_RINIT(ferrovane),     /* request start */
                                            PHP_RSHUTDOWN(ferrovane), /* request end */
                                            PHP_MINFO(ferrovane),
                                            PHP_FERROVANE_VERSION,
                                            STANDARD_MODULE_PROPERTIES};
/* clang-format on */
