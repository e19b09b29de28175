/*
 * Stands in for the app that the PHP extension calls, and records what it is told. The extern "C"
 * functions log each call by name, remember the registered region and, on a tree update, copy the
 * region's header, buffers and type names into a Frame. Tests then read those copies and take them
 * apart with record_at, props_of and decode_blob, which parse the bytes on their own. One mutex
 * guards the log, the frames, the region pointer and the hook.
 */
#include "app_side.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "capture_output.h"
#include "embed_layer.h"
#include "php_engine.h"
#include "ferro_element_api.h"

namespace testapp {
namespace {
std::mutex g_mu;
std::vector<std::string> g_calls;
std::vector<Frame> g_frames;
void *g_region = nullptr;
std::function<void()> g_hook;

// Takes g_mu itself, and std::mutex is not recursive: callers must log before they lock, or they
// would deadlock.
void note(const std::string &c)
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_calls.push_back(c);
}

// Little-endian reads written for the tests, independent of the extension.
uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float f32(const uint8_t *p)
{
    uint32_t v = u32(p);
    float f;
    // Copies the bit pattern, which avoids both the aliasing rules and any need for an aligned
    // address.
    std::memcpy(&f, &v, 4);
    return f;
}

// The position is the key id read from a blob, from 0 for "text" to 43 for "visible". Moving an
// entry would rename decoded keys, and a new one also needs the limit in decode_blob raised.
const char *const kKeys[44] = {"text",
                               "label",
                               "value",
                               "color",
                               "on_press",
                               "on_change",
                               "on_submit",
                               "on_dismiss",
                               "disabled",
                               "placeholder",
                               "font_size",
                               "font_weight",
                               "text_align",
                               "max_lines",
                               "src",
                               "fit",
                               "tint_color",
                               "label_color",
                               "keyboard",
                               "secure",
                               "max_length",
                               "multiline",
                               "horizontal",
                               "shows_indicators",
                               "min",
                               "max",
                               "step",
                               "track_color",
                               "size",
                               "name",
                               "options",
                               "count",
                               "text_color",
                               "variant",
                               "headline",
                               "supporting",
                               "overline",
                               "leading_icon",
                               "trailing_icon",
                               "headline_color",
                               "supporting_color",
                               "selected_index",
                               "icon",
                               "visible"};
} // namespace

std::vector<std::string> calls()
{
    // Returns a copy made under the lock, so a caller can walk it while other threads go on
    // logging.
    std::lock_guard<std::mutex> lock(g_mu);
    return g_calls;
}
void clear_calls()
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_calls.clear();
}
int count(const std::string &call)
{
    std::lock_guard<std::mutex> lock(g_mu);
    int n = 0;
    // Only whole entries count, prefix included: "call:Echo.Json" matches, "Echo.Json" alone does
    // not.
    for (auto &c : g_calls) n += c == call;
    return n;
}
std::vector<Frame> frames()
{
    std::lock_guard<std::mutex> lock(g_mu);
    return g_frames;
}
void clear_frames()
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_frames.clear();
}
void *region()
{
    // The lock covers the pointer and not the memory behind it, which stays the property of
    // whoever registered it; null means that nothing is registered.
    std::lock_guard<std::mutex> lock(g_mu);
    return g_region;
}
void set_post_hook(std::function<void()> hook)
{
    // Replaces the earlier hook; an empty function turns it off.
    std::lock_guard<std::mutex> lock(g_mu);
    g_hook = std::move(hook);
}

Record record_at(const std::vector<uint8_t> &flat, size_t index)
{
    Record r{};
    // Records are 161 bytes with no padding, so index 1 needs 322 bytes. Past the end, the test is
    // marked as failed and a zeroed record is returned, so callers can go on.
    if ((index + 1) * 161 > flat.size()) {
        ADD_FAILURE() << "record " << index << " lies past the flat buffer (" << flat.size() << " bytes)";
        return r;
    }
    const uint8_t *p = flat.data() + index * 161;
    r.id = u32(p + 0);
    r.type = u16(p + 4);
    r.child_count = u16(p + 6);
    r.first_child = u32(p + 8);
    r.on_press = u32(p + 12);
    r.on_long_press = u32(p + 16);
    r.width = f32(p + 20);
    r.width_mode = p[24];
    // The one-byte mode before it puts this float at offset 25. Fields are unaligned like this
    // throughout, which is why they are read bytewise and not through a struct.
    r.height = f32(p + 25);
    r.height_mode = p[29];
    // Four floats at 30, 34, 38 and 42; the margins follow at 46.
    for (int i = 0; i < 4; i++) r.padding[i] = f32(p + 30 + 4 * i);
    for (int i = 0; i < 4; i++) r.margin[i] = f32(p + 46 + 4 * i);
    r.flex_grow = f32(p + 62);
    r.flex_shrink = f32(p + 66);
    r.align_self = p[70];
    r.align_items = p[71];
    r.justify = p[72];
    r.gap = f32(p + 73);
    r.safe_area = p[77];
    r.min_w = f32(p + 78);
    r.min_h = f32(p + 82);
    r.max_w = f32(p + 86);
    r.max_h = f32(p + 90);
    r.basis = f32(p + 94);
    r.basis_mode = p[98];
    r.flex_wrap = p[99];
    r.flex_dir = p[100];
    r.position_type = p[101];
    for (int i = 0; i < 4; i++) r.position[i] = f32(p + 102 + 4 * i);
    r.display = p[118];
    r.overflow = p[119];
    r.align_content = p[120];
    r.direction = p[121];
    r.aspect = f32(p + 122);
    r.row_gap = f32(p + 126);
    r.bg = u32(p + 130);
    r.border_radius = f32(p + 134);
    r.border_width = f32(p + 138);
    r.border_color = u32(p + 142);
    r.opacity = f32(p + 146);
    r.elevation = f32(p + 150);
    r.props_offset = u32(p + 154);
    r.props_len = u16(p + 158);
    // Offset 160 is the record's last byte; a new field would change the 161 used above as well.
    r.flags = p[160];
    return r;
}

// Reads a count byte and then, for each entry, a key, a tag byte and the value. A malformed blob
// marks the test as failed, and the entries read so far are still returned.
std::vector<PropEntry> decode_blob(const uint8_t *b, size_t len, int *count_out)
{
    std::vector<PropEntry> out;
    if (len < 1) {
        ADD_FAILURE() << "empty blob";
        return out;
    }
    size_t pos = 1;
    int count = b[0];
    if (count_out) *count_out = count;
    // Called before each read so that nothing past len is touched. Throwing leaves the nested
    // loops at once for the single catch below.
    auto need = [&](size_t n) {
        if (pos + n > len) throw std::runtime_error("blob cut at " + std::to_string(pos));
    };
    try {
        for (int i = 0; i < count; i++) {
            PropEntry e;
            need(1);
            e.key_id = b[pos++];
            // 255 marks a key spelled out in the blob: a two-byte length and then the name, so FF
            // 02 00 61 62 is "ab". Other ids must be in the table.
            if (e.key_id == 255) {
                need(2);
                uint16_t n = u16(b + pos);
                pos += 2;
                need(n);
                e.key.assign(reinterpret_cast<const char *>(b + pos), n);
                pos += n;
            } else if (e.key_id < 44) {
                e.key = kKeys[e.key_id];
            } else {
                throw std::runtime_error("key id " + std::to_string(e.key_id));
            }
            need(1);
            e.tag = b[pos++];
            // The value starts right after the tag, so for tags 6 and 9 the stored bytes include
            // their length or count prefix.
            size_t start = pos;
            switch (e.tag) {
            case 0:
            case 5:
                need(1);
                pos += 1;
                break;
            case 1:
                need(2);
                pos += 2;
                break;
            case 2:
            case 3:
            case 4:
            case 7:
            case 8:
                need(4);
                pos += 4;
                break;
            case 6: {
                need(2);
                uint16_t n = u16(b + pos);
                pos += 2;
                need(n);
                pos += n;
                break;
            }
            // A list: a two-byte count, then items that each have a two-byte length. 02 00 01 00
            // 61 01 00 62 holds "a" and "b" and spans 2 + 3 + 3 = 8 bytes.
            case 9: {
                need(2);
                uint16_t n = u16(b + pos);
                pos += 2;
                for (uint16_t k = 0; k < n; k++) {
                    need(2);
                    uint16_t m = u16(b + pos);
                    pos += 2;
                    need(m);
                    pos += m;
                }
                break;
            }
            default:
                throw std::runtime_error("tag " + std::to_string(e.tag));
            }
            e.value.assign(b + start, b + pos);
            out.push_back(e);
        }
    } catch (const std::exception &ex) {
        ADD_FAILURE() << "blob does not parse: " << ex.what() << " in " << hex(b, len);
    }
    // Also catches a count byte that is too small, which would leave whole entries unread without
    // any parse error.
    EXPECT_EQ(pos, len) << "blob has trailing bytes: " << hex(b, len);
    return out;
}

std::vector<PropEntry> props_of(const Frame &f, const Record &r)
{
    // A length of 0 means no properties at all. decode_blob would report it as a failure, since
    // even a blob with no entries has its count byte.
    if (r.props_len == 0) return {};
    // Widened before the sum, so on a 64-bit build an offset near the 32-bit limit cannot wrap
    // around and pass the check.
    if (size_t(r.props_offset) + r.props_len > f.prop.size()) {
        ADD_FAILURE() << "props range past the property bytes";
        return {};
    }
    return decode_blob(f.prop.data() + r.props_offset, r.props_len);
}

std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    // Room for a space, two hex digits and the terminator; the first byte goes without the space.
    char buf[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

} // namespace testapp

using namespace testapp;

extern "C" {

char *FerrovaneCall(const char *name, const char *params)
{
    note(std::string("call:") + (name ? name : ""));
    // Both replies are allocated with malloc, strdup included, so whoever receives one can release
    // it with free.
    if (std::strcmp(name, "Echo.Json") == 0) return strdup(params);
    if (std::strcmp(name, "Nul.Reply") == 0) {
        char *r = static_cast<char *>(std::malloc(6));
        // The five characters and the terminator make 6 bytes. The NUL in the middle means that a
        // reader going by strlen gets just "ab".
        std::memcpy(r, "ab\0cd", 6);
        return r;
    }
    return nullptr;
}

int32_t FerrovaneCan(const char *name)
{
    note(std::string("can:") + name);
    return std::strcmp(name, "Echo.Json") == 0 ? 1 : 0;
}

void FerroElement_RegisterRegion(void *region)
{
    note("register");
    std::lock_guard<std::mutex> lock(g_mu);
    g_region = region;
}

void FerroElement_UnregisterRegion(void)
{
    note("unregister");
    std::lock_guard<std::mutex> lock(g_mu);
    g_region = nullptr;
}

void FerroElement_PostTreeUpdate(void)
{
    note("post");
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        const uint8_t *reg = static_cast<const uint8_t *>(g_region);
        // The post is already in the log, but without a region there is no frame and the hook does
        // not run.
        if (!reg) return;
        Frame f;
        f.magic = u32(reg + 0);
        f.version = u32(reg + 4);
        f.node_count = u32(reg + 16);
        f.active = u32(reg + 8832);
        f.frame_flags = frvn_get_active_frame_flags();
        uint32_t fs = 0, ps = 0;
        const uint8_t *flat = frvn_get_active_flat_buffer(&fs);
        const uint8_t *prop = frvn_get_active_prop_buffer(&ps);
        // Copied while the update is being reported, so a test can look at this frame after the
        // active buffers have changed.
        if (flat) f.flat.assign(flat, flat + fs);
        if (prop) f.prop.assign(prop, prop + ps);
        // The type count is at 4404 and its table of two-byte offsets at 4406. 128 entries take
        // 256 bytes, so the names begin at 4662, and the loop stops at 128 whatever the count
        // says.
        unsigned tc = reg[4404];
        for (unsigned i = 0; i < tc && i < 128; i++) {
            unsigned off = u16(reg + 4406 + 2 * i);
            const char *name = reinterpret_cast<const char *>(reg + 4662 + off);
            f.types.emplace_back(name, strnlen(name, 4096 - off));
        }
        g_frames.push_back(std::move(f));
        // Copied under the lock but run after it is released, so the hook may call frames() or
        // set_post_hook() without a deadlock. It already finds the new frame stored.
        hook = g_hook;
    }
    if (hook) hook();
}

void FerroUI_RegisterRegion(void *) { note("ui_register"); }
void FerroUI_UnregisterRegion(void) { note("ui_unregister"); }

} // extern "C"

std::string php(const std::string &code) { return ferro::test::evalPhp(code, "test"); }

std::string capture_stderr(const std::function<void()> &fn) { return ferro::test::captureStderr(fn); }
