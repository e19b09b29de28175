// Flat-buffer decoding: the 161-byte node records and property blobs of one
// committed frame into a FerroUITree. Pure functions over byte ranges; every
// read is bounded by the range it was given, whatever the bytes say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "node_model.h"

namespace ferro {

// Bounds of a decoded tree. One frame holds at most 3,256 records, but reuse
// records stand for whole earlier subtrees, so a hostile sequence of frames
// could otherwise grow depth and size (shared objects counted each time they
// appear) without limit. A reuse that would cross a bound counts as a miss.
inline constexpr uint32_t kMaxTreeDepth = 4096;
inline constexpr uint32_t kMaxTreeNodes = 262144;

struct DecodeResult {
    enum class Failure { None, NoNodes, NodeSize, NoRoot };

    std::optional<FerroUITree> tree;
    Failure failure = Failure::None;
    uint32_t reuseRecords = 0; // reuse records met
    uint32_t reuseMisses = 0;  // of those, the ones that gave no node
};

// Decodes the records reachable from the root at offset 0 (stride 161).
// 'prop' may be null. 'previous' resolves reuse records; the id index over it
// is built only when the frame holds a reuse record.
DecodeResult readTreeFromFlatBuffer(const uint8_t *flat, size_t flatSize, const uint8_t *prop, size_t propSize,
                                    const std::vector<std::string> &types, int64_t nodeCount,
                                    const FerroUITree *previous);

// Node id to node over a whole tree in pre-order; a later node with an id
// already present replaces the earlier one.
std::unordered_map<uint32_t, NodePtr> buildIdNodeIndex(const FerroUITree *tree);

// One node's blob: the range [offset, offset + size) of the property buffer.
GenericProps readPropsFromBuffer(const uint8_t *prop, size_t propSize, uint64_t offset, int64_t size);

// u16 length + UTF-8 bytes at 'pos', bounded by 'limit'. Returns the text
// ("" when cut, empty or not UTF-8) and the position after what was consumed.
std::pair<std::string, size_t> readString(const uint8_t *base, size_t pos, size_t limit);

bool isValidUtf8(const uint8_t *p, size_t n);

// Element type names of a region header (a FrvnElementRegion), bounded to
// its type area: at most 128 names, offsets inside the 4,096-byte area, each
// name ending at a NUL inside it (else "column").
std::vector<std::string> readRegionTypeTable(const void *region);

// Whether any of the first 'records' records carries the reuse flag.
bool frameHasReuseRecords(const uint8_t *flat, size_t flatSize);

// The decoder's log lines can be silenced (fuzzing).
void setDecoderLogging(bool enabled);

} // namespace ferro
