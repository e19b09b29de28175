// The app's side of the element protocol as the tests see it: the entry
// points (strong definitions that replace the extension's weak stand-ins)
// record every call, and each hand-off copies the frame out of the region
// with the test's own reading of the layout.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testapp {

struct Frame {
    uint32_t magic = 0;
    uint32_t node_count = 0;
    uint32_t version = 0;
    uint32_t active = 0;
    uint32_t frame_flags = 0;
    std::vector<uint8_t> flat;
    std::vector<uint8_t> prop;
    std::vector<std::string> types;
};

// Every call of an entry point, in order ("register", "unregister", "post",
// "ui_register", "ui_unregister", "call:NAME", "can:NAME").
std::vector<std::string> calls();
void clear_calls();
int count(const std::string &call);
// Frames handed over since the last clear.
std::vector<Frame> frames();
void clear_frames();
void *region();
// Runs inside each hand-off, after the frame was copied (on the publishing thread).
void set_post_hook(std::function<void()> hook);

// ---- the test's own decoding of the bytes -----------------------------------
struct Record {
    uint32_t id, on_press, on_long_press, first_child, props_offset;
    uint16_t type, child_count, props_len;
    float width, height, padding[4], margin[4], flex_grow, flex_shrink, gap, min_w, min_h, max_w, max_h, basis;
    float position[4], aspect, row_gap, border_radius, border_width, opacity, elevation;
    uint8_t width_mode, height_mode, align_self, align_items, justify, safe_area, basis_mode, flex_wrap, flex_dir;
    uint8_t position_type, display, overflow, align_content, direction, flags;
    uint32_t bg, border_color;
};
Record record_at(const std::vector<uint8_t> &flat, size_t index);

struct PropEntry {
    std::string key;
    int key_id; // 0..43 or 255
    int tag;
    std::vector<uint8_t> value; // raw value bytes after the tag
};
// Decodes one blob of exactly 'len' bytes; 'count' receives the count byte.
// Fails the current test when the blob does not parse to its end.
std::vector<PropEntry> decode_blob(const uint8_t *blob, size_t len, int *count = nullptr);
std::vector<PropEntry> props_of(const Frame &f, const Record &r);
std::string hex(const uint8_t *p, size_t n);

} // namespace testapp

// Engine and PHP helpers shared by the test binaries.
std::string php(const std::string &code);
// Captures what the process writes to standard error while 'fn' runs.
std::string capture_stderr(const std::function<void()> &fn);
