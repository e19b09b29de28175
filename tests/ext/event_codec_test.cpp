// The byte codecs without the engine: the event-frame decoder on frames cut
// short or damaged (every field is read only when it lies within the frame,
// and nothing is read past it), and the property-key table of the blob.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ferro_element_format.h"
#include "frvn_blob.h"
#include "frvn_event_codec.h"

namespace {
std::vector<uint8_t> frame(uint8_t type, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> f(29 + payload.size());
    frvn_event_frame_fill(f.data(), type, 7, 8, 1234, payload.data(), uint32_t(payload.size()));
    return f;
}
void set_size(std::vector<uint8_t> &f, uint32_t size) { std::memcpy(f.data(), &size, 4); }
} // namespace

TEST(EventCodec, MalformedFramesAreRefused)
{
    FrvnDecodedEvent e;
    std::vector<uint8_t> f = frame(0, {});
    set_size(f, 3);
    EXPECT_EQ(frvn_event_decode(f.data(), f.size(), &e), 0);
    EXPECT_EQ(e.magic, 0u) << "no magic is read from a frame shorter than it";
    f = frame(0, {});
    f[4] ^= 0xFF;
    EXPECT_EQ(frvn_event_decode(f.data(), f.size(), &e), 0);
    EXPECT_EQ(e.size, 25u);
}

TEST(EventCodec, TruncatedFieldsReadAsZero)
{
    struct Case {
        uint32_t size;
        uint32_t cb, node;
        int truncated;
    } cases[] = {{8, 0, 0, 1}, {12, 7, 0, 1}, {13, 7, 8, 1}, {21, 7, 8, 1}, {25, 7, 8, 0}};
    for (const auto &c : cases) {
        std::vector<uint8_t> f = frame(2, {3, 0, 0, 0, 'a', 'b', 'c'});
        set_size(f, c.size);
        FrvnDecodedEvent e;
        ASSERT_EQ(frvn_event_decode(f.data(), f.size(), &e), 1) << c.size;
        EXPECT_EQ(e.callback_id, c.cb) << c.size;
        EXPECT_EQ(e.node_id, c.node) << c.size;
        EXPECT_EQ(e.truncated, c.truncated) << c.size;
        // No payload keys on a truncated frame; a whole header with the payload
        // cut off gives the text key with an empty text.
        EXPECT_EQ(e.has_text, !c.truncated) << c.size;
        EXPECT_EQ(e.text_len, 0u);
    }
}

TEST(EventCodec, PayloadsRunningPastTheFrameGiveEmptyValues)
{
    FrvnDecodedEvent e;
    // Text length 100 with 3 bytes present.
    auto f = frame(FRVN_EVENT_TEXT_CHANGE, {100, 0, 0, 0, 'a', 'b', 'c'});
    ASSERT_EQ(frvn_event_decode(f.data(), f.size(), &e), 1);
    EXPECT_TRUE(e.has_text);
    EXPECT_EQ(e.text_len, 0u);
    // A slider value cut in half reads 0.
    f = frame(FRVN_EVENT_SLIDER_CHANGE, {0, 0});
    ASSERT_EQ(frvn_event_decode(f.data(), f.size(), &e), 1);
    EXPECT_EQ(e.value_kind, FRVN_VALUE_FLOAT);
    EXPECT_EQ(e.value_float, 0.0f);
    // A named event whose JSON length overruns: the name stays, payload empty.
    f = frame(FRVN_EVENT_FERRO, {1, 0, 0, 0, 'n', 9, 0, 0, 0, '{'});
    ASSERT_EQ(frvn_event_decode(f.data(), f.size(), &e), 1);
    EXPECT_TRUE(e.has_event_name);
    EXPECT_TRUE(e.has_payload);
    EXPECT_EQ(e.json_len, 0u);
    // A size field larger than the bytes held is bounded by what is held.
    f = frame(FRVN_EVENT_TEXT_CHANGE, {2, 0, 0, 0, 'h', 'i'});
    set_size(f, 0xFFFFFFF0u);
    ASSERT_EQ(frvn_event_decode(f.data(), f.size(), &e), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e.text), e.text_len), "hi");
    // Types above 20 carry no keys.
    f = frame(21, {1, 2, 3, 4});
    ASSERT_EQ(frvn_event_decode(f.data(), f.size(), &e), 1);
    EXPECT_FALSE(e.has_xy || e.has_text || e.has_payload || e.value_kind != FRVN_VALUE_NONE);
}

TEST(PropKeys, EveryNameHasItsTableId)
{
    const char *const names[] = {FRVN_PROP_KEY_NAMES};
    static_assert(sizeof names / sizeof names[0] == FRVN_PROP_KEY_COUNT);
    for (unsigned i = 0; i < FRVN_PROP_KEY_COUNT; i++) {
        EXPECT_EQ(frvn_prop_key_id(names[i], std::strlen(names[i])), i) << names[i];
        // A prefix or an extension of a table name travels inline.
        std::string longer = std::string(names[i]) + "x";
        EXPECT_EQ(frvn_prop_key_id(longer.data(), longer.size()), 255u) << longer;
        EXPECT_EQ(frvn_prop_key_id(names[i], std::strlen(names[i]) - 1), 255u) << names[i];
    }
}
