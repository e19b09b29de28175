// Hand-built frames for the decoder tests: node records and property blobs
// written byte by byte after the format, so tests can say exactly what is
// malformed about them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ferro_element_format.h"

namespace frame {

// Low byte goes first: 0x1234 is stored as 34 12. Both bytes must already exist in b, since
// indexing neither grows the vector nor checks the range.
inline void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void putf(std::vector<uint8_t> &b, size_t at, float f)
{
    // Copies the float's bits rather than converting its value, so 1.0f (0x3F800000) is stored as
    // 00 00 80 3F.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}

struct Rec {
    uint32_t id = 0;
    uint16_t type = 0;
    // Written as given and never compared with the records that follow, so a test can state a
    // count that the frame does not hold. The props offset and length are equally unchecked.
    uint16_t children = 0;
    uint32_t onPress = 0;
    uint32_t onLongPress = 0;
    uint32_t propsOffset = 0;
    uint16_t propsLen = 0;
    uint8_t flags = 0;
    uint32_t bg = 0;
    uint32_t border = 0;
    float width = 0;
    uint8_t widthMode = FRVN_SIZE_WRAP;
    float opacity = 1;
    float flexShrink = 1;
};

// Appends one 161-byte record.
inline void add(std::vector<uint8_t> &flat, const Rec &r)
{
    size_t at = flat.size();
    // Zero-fills the new record, so any format field not set below reads as 0. The old size, taken
    // before growing, is the record's start, and every field offset is added to it.
    flat.resize(at + FRVN_NODE_SIZE, 0);
    put32(flat, at + FRVN_NODE_ID, r.id);
    put16(flat, at + FRVN_NODE_TYPE, r.type);
    put16(flat, at + FRVN_NODE_CHILD_COUNT, r.children);
    put32(flat, at + FRVN_NODE_ON_PRESS, r.onPress);
    put32(flat, at + FRVN_NODE_ON_LONG_PRESS, r.onLongPress);
    putf(flat, at + FRVN_NODE_WIDTH, r.width);
    flat[at + FRVN_NODE_WIDTH_MODE] = r.widthMode;
    // Fixed, as Rec has no field for it; a test needing another height mode has to patch the byte
    // afterwards.
    flat[at + FRVN_NODE_HEIGHT_MODE] = FRVN_SIZE_WRAP;
    putf(flat, at + FRVN_NODE_FLEX_SHRINK, r.flexShrink);
    put32(flat, at + FRVN_NODE_BG_COLOR, r.bg);
    put32(flat, at + FRVN_NODE_BORDER_COLOR, r.border);
    putf(flat, at + FRVN_NODE_OPACITY, r.opacity);
    put32(flat, at + FRVN_NODE_PROPS_OFFSET, r.propsOffset);
    put16(flat, at + FRVN_NODE_PROPS_LEN, r.propsLen);
    flat[at + FRVN_NODE_FLAGS] = r.flags;
}

// Blob pieces, appended raw.
struct Blob {
    std::vector<uint8_t> b;
    // Each piece returns the same blob, so calls chain in byte order: u8(1).u16(2) gives 01 02 00.
    Blob &u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Blob &u16(uint16_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Blob &u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Blob &f32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Blob &str(const std::string &s)
    {
        // The prefix counts bytes, not characters, and has 16 bits, so s may hold at most 65535
        // bytes. "ab" becomes 02 00 61 62.
        u16(uint16_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Adds no length, so a test can pair these bytes with a u16 prefix that disagrees with them.
    Blob &raw(const std::string &s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

} // namespace frame
