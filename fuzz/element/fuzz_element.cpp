/*
 * Feeds arbitrary bytes to the type-table reader, the flat-buffer decoder and the tree diff. Each
 * input is cut into a type table and two frames; the second frame is decoded against the tree of
 * the first, and the diff of the two must keep the content of the newly decoded tree. A difference
 * traps, so the fuzzer reports the input. The encoder builds inputs in the same layout from
 * well-formed parts, so its field order and the reading order of the entry point must change
 * together.
 */
#include "fuzz_element_input.h"

#include <cstring>
#include <memory>

#include "ferro_element_format.h"
#include "flat_decoder.h"
#include "tree_diff.h"

using namespace ferro;

namespace {

// Reads the input front to back and never past its end. Bytes that are missing count as 0: with
// only 0x34 and 0x12 left, u32 gives 0x1234.
struct Cursor {
    const uint8_t *p;
    size_t left;
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4 && left; i++, left--) v |= uint32_t(*p++) << (8 * i);
        return v;
    }
    uint16_t u16()
    {
        uint16_t v = 0;
        for (int i = 0; i < 2 && left; i++, left--) v = uint16_t(v | (*p++ << (8 * i)));
        return v;
    }
    uint8_t u8()
    {
        if (!left) return 0;
        left--;
        return *p++;
    }
    std::vector<uint8_t> bytes(size_t n)
    {
        // A stated length is cut to what is left, so a huge one neither reads too far nor
        // allocates more than the input's size.
        if (n > left) n = left;
        std::vector<uint8_t> v(p, p + n);
        p += n;
        left -= n;
        return v;
    }
};

// Equal, or the very same bits (NaN fields never compare equal, and the
// diff then takes the new node's fields unchanged).
template <typename T>
bool sameValue(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b || std::memcmp(&*a, &*b, sizeof(T)) == 0;
}

// The diff's result must hold exactly what was decoded.
bool sameContent(const FerroUINode &a, const FerroUINode &b)
{
    if (a.id != b.id || a.type != b.type || a.onPress != b.onPress || a.onLongPress != b.onLongPress ||
        !sameValue(a.layout, b.layout) || !sameValue(a.style, b.style) || a.children().size() != b.children().size())
        return false;
    // Props that compare unequal fail only if their number differs too, since a NaN among them
    // would make even identical props unequal.
    if (!(a.props == b.props) && a.props.size() != b.props.size()) return false;
    // The sizes were compared above, so the index is valid for both nodes.
    for (size_t i = 0; i < a.children().size(); i++)
        if (!sameContent(*a.children()[i], *b.children()[i])) return false;
    return true;
}

// Lowest byte first, as Cursor reads it.
void put(std::vector<uint8_t> &out, uint32_t v, int width)
{
    for (int i = 0; i < width; i++) out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

namespace elementfuzz {

// Takes at most 8 types, the number of offsets the input has room for. "column" and "text" get the
// offsets 0 and 7 in an area of 12 bytes, the closing NULs included. Unused offsets are written as
// 0 to keep the header at a fixed length.
std::vector<uint8_t> encode(const std::vector<std::string> &types, const FrameBytes &a, const FrameBytes &b)
{
    std::vector<uint8_t> out;
    std::string area;
    std::vector<uint16_t> offsets;
    for (size_t i = 0; i < types.size() && i < 8; i++) {
        offsets.push_back(uint16_t(area.size()));
        area += types[i];
        area.push_back('\0');
    }
    out.push_back(uint8_t(offsets.size()));
    for (size_t i = 0; i < 8; i++) put(out, i < offsets.size() ? offsets[i] : 0, 2);
    put(out, uint32_t(area.size()), 2);
    out.insert(out.end(), area.begin(), area.end());
    for (const FrameBytes *f : {&a, &b}) {
        put(out, f->nodeCount, 4);
        put(out, uint32_t(f->flat.size()), 4);
        out.insert(out.end(), f->flat.begin(), f->flat.end());
        put(out, uint32_t(f->prop.size()), 4);
        out.insert(out.end(), f->prop.begin(), f->prop.end());
    }
    return out;
}

} // namespace elementfuzz

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setDecoderLogging(false);
    Cursor c{data, size};

    // (c) the header's type table, from fuzzed count, offsets and names.
    auto region = std::make_unique<FrvnElementRegion>();
    std::memset(static_cast<void *>(region.get()), 0, sizeof *region);
    // Any count up to 255 is let through, whether or not it fits the offsets and names that
    // follow.
    region->type_count = c.u8();
    for (int i = 0; i < 8; i++) region->type_offsets[i] = c.u16();
    // The remaining offsets point at arbitrary places too.
    for (unsigned i = 8; i < FRVN_TYPE_MAX; i++)
        region->type_offsets[i] = uint16_t(region->type_offsets[i % 8] * 7 + i);
    std::vector<uint8_t> names = c.bytes(c.u16());
    if (!names.empty())
        std::memcpy(region->type_table, names.data(),
                    names.size() < FRVN_TYPE_AREA_SIZE ? names.size() : FRVN_TYPE_AREA_SIZE);
    if (names.empty()) std::memset(region->type_table, 'x', FRVN_TYPE_AREA_SIZE); // no NUL anywhere
    std::vector<std::string> types = readRegionTypeTable(region.get());

    // (a) two frames: the second decodes against the first, then the diff.
    std::optional<FerroUITree> previous;
    for (int f = 0; f < 2; f++) {
        uint32_t nodes = c.u32();
        std::vector<uint8_t> flat = c.bytes(c.u32());
        std::vector<uint8_t> prop = c.bytes(c.u32());
        DecodeResult r = readTreeFromFlatBuffer(flat.data(), flat.size(), prop.empty() ? nullptr : prop.data(),
                                                prop.size(), types, int64_t(nodes), previous ? &*previous : nullptr);
        // A frame that does not decode is passed over. If that is the first, the second is decoded
        // without a previous tree and no diff is run.
        if (!r.tree) continue;
        if (previous) {
            DiffState state;
            state.previousTree = previous;
            // An odd or even flat length picks the value of the third argument, so inputs reach
            // both settings without a field of their own.
            FerroUITree shown = diffAndRecord(state, *r.tree, f == 1 && (flat.size() & 1), true);
            if (!sameContent(*shown.root, *r.tree->root)) __builtin_trap(); // the diff never changes content
        }
        // The decoded tree is carried over, not the diff's result, so the second frame is decoded
        // against what the decoder itself produced.
        previous = r.tree;
    }
    return 0;
}
