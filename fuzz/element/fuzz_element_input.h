// The element fuzz target: one input holds a fuzzed header type area and two
// frames (flat and property buffers, node count). The first frame decodes
// without a previous tree, the second against the first (so reuse records
// resolve), and the diff merges the two. Built as a libFuzzer target with
// clang (FERRO_FUZZ) and replayed by the replay driver everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace elementfuzz {

struct FrameBytes {
    uint32_t nodeCount = 0;
    std::vector<uint8_t> flat;
    std::vector<uint8_t> prop;
};

// Input layout: u8 type count, 8 x u16 type offsets, u16 name-area length +
// bytes; then per frame: u32 node count, u32 flat length + bytes, u32 prop
// length + bytes. Lengths past the input's end are cut to what is left.
std::vector<uint8_t> encode(const std::vector<std::string> &types, const FrameBytes &a, const FrameBytes &b);

} // namespace elementfuzz
