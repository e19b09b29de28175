// Hostile trees and event frames replayed through the real element reader,
// UI bridge, root view and renderers of a window under Xvfb, with the real
// example app on the PHP side (tests/support/native_harness.h). Meant for
// the ASan+UBSan build above all, which runs it (it is not labelled "gui"):
// there a stray read or write in the reader, the diff or a renderer aborts
// the run, where the end-to-end tests only see what is drawn.
//
// Three sources: the example's hostile routes publishing from PHP past the
// builder's checks (deep, huge, NaN, unknown types, duplicate ids); frames
// with invalid UTF-8 in every string field and the element fuzz corpus,
// handed to the reader as a publish would; the event-frame fuzz corpus
// written into the event queue that PHP's screen loop reads. After each,
// the loop must still take an event and the tree it then publishes show.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capture_output.h"
#include "element_bridge.h"
#include "ferro_element_api.h"
#include "ferro_element_format.h"
#include "frame_builder.h"
#include "frvn_event_codec.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "tree_renderer.h"
#include "ui_bridge.h"

namespace ferro {
namespace {

using test::NativeHarness;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

constexpr uint32_t kSentinel = 424242; // what the hostile route publishes on any event

std::vector<uint8_t> readBytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> corpus(const char *folder)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(fs::path(FERRO_SOURCE_DIR) / folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_FALSE(files.empty()) << folder;
    return files;
}

// Until the sentinel tree shows after a press event: the screen loop still
// runs and the reader still applies what it publishes. The sentinel carries
// the case's name, so it differs from the last one shown.
bool loopAnswers()
{
    FerroUIBridge::sendPressEvent(1, 1);
    return harness().waitForScreen(kSentinel, 60s);
}

// A route whose screen loop answers any event with the sentinel tree.
void openLoop(const char *hostileCase)
{
    NativeHarness &h = harness();
    const std::size_t seen = h.events().size();
    h.open(std::string("/_test/native/hostile/") + hostileCase);
    ASSERT_TRUE(h.waitForEvents(seen + 1, 60s)) << "the route did not start";
}

// The PHP side: each hostile route's tree is drawn or refused, and the loop
// answers after it.
TEST(HostileReplay, TreesPublishedFromPhp)
{
    NativeHarness &h = harness();
    const struct {
        const char *name;
        bool published;
        uint32_t rootId;
    } cases[] = {
        {"deep", false, 0}, {"many", false, 0},   {"deep_fits", true, 1},
        {"nan", true, 1},   {"unknown", true, 1}, {"ids", true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        bool shown = false, answered = false;
        out = test::captureStderr([&] {
            openLoop(c.name);
            if (c.published) {
                shown = h.waitForScreen(c.rootId, 60s);
            }
            answered = loopAnswers();
        });
        EXPECT_EQ(h.events().back()["published"], c.published);
        EXPECT_TRUE(!c.published || shown) << "the tree did not show\n" << out;
        EXPECT_TRUE(answered) << out;
        ASSERT_TRUE(h.leave());
    }
}

// One frame of the given records and property bytes, with its type table.
FerroElementBridge::FrameBuffers frameOf(const std::vector<uint8_t> &flat, const std::vector<uint8_t> &prop,
                                         std::vector<std::string> types, uint32_t nodes)
{
    FerroElementBridge::FrameBuffers f;
    f.flat = flat.data();
    f.flatSize = uint32_t(flat.size());
    f.prop = prop.empty() ? nullptr : prop.data();
    f.propSize = uint32_t(prop.size());
    f.typeTable = std::move(types);
    f.nodeCount = nodes;
    return f;
}

// Frames straight into the reader, as a publish hands them over, while a
// screen loop runs: invalid UTF-8 in every string a renderer takes, then
// each element fuzz seed. Each is drawn (the UTF-8 frame: its root shows)
// or dropped, and the loop's own next tree shows after it.
TEST(HostileReplay, FramesIntoTheReader)
{
    NativeHarness &h = harness();
    openLoop("nan");

    // Invalid sequences: a cut pair, an overlong slash, a lone continuation,
    // bytes never in UTF-8, a surrogate, and an unterminated lead at the end.
    const std::string bad[] = {"\xC3\x28", "\xC0\xAF", "ok \x80 ok", "\xFE\xFF", "\xED\xA0\x80", "end \xE2\x82"};
    const std::vector<std::string> types = {"column", "text",   "button",    "text_input", "badge",
                                            "chip",   "select", "list_item", "top_bar",    "image"};
    std::vector<uint8_t> flat, prop;
    const uint16_t children = uint16_t(types.size() - 1);
    frame::add(flat, frame::Rec{.id = 900, .type = 0, .children = children, .bg = 0xFFFFFFFFu});
    for (uint16_t t = 1; t < types.size(); ++t) {
        frame::Blob blob;
        // "text" and "label" (keys 0 and 1), then names carried inline.
        const char *inlineKeys[] = {"value", "placeholder", "title", "subtitle", "options", "src"};
        blob.u8(uint8_t(2 + std::size(inlineKeys)));
        blob.u8(0).u8(6).str(bad[t % std::size(bad)]);
        blob.u8(1).u8(6).str(bad[(t + 1) % std::size(bad)]);
        for (std::size_t k = 0; k < std::size(inlineKeys); ++k) {
            blob.u8(255).str(inlineKeys[k]);
            if (std::strcmp(inlineKeys[k], "options") == 0) {
                blob.u8(9).u16(2).str(bad[k % std::size(bad)]).str(bad[(k + 2) % std::size(bad)]);
            } else {
                blob.u8(6).str(bad[(t + k) % std::size(bad)]);
            }
        }
        frame::add(flat, frame::Rec{.id = 900u + t,
                                    .type = t,
                                    .propsOffset = uint32_t(prop.size()),
                                    .propsLen = uint16_t(blob.b.size())});
        prop.insert(prop.end(), blob.b.begin(), blob.b.end());
    }
    std::string err = test::captureStderr([&] {
        FerroElementBridge::postTreeUpdate(frameOf(flat, prop, types, uint32_t(types.size())));
        EXPECT_TRUE(h.waitForScreen(900, 60s)) << "the frame of invalid UTF-8 did not show";
        EXPECT_TRUE(h.settle());
    });
    EXPECT_EQ(err.find("-CRITICAL **"), std::string::npos) << err;

    // The fuzz seeds: a type table and two frames each (fuzz/element).
    for (const fs::path &seed : corpus("fuzz/element/corpus/fuzz_element")) {
        SCOPED_TRACE(seed.filename().string());
        const std::vector<uint8_t> bytes = readBytes(seed);
        std::size_t at = 0;
        auto take = [&](std::size_t n) {
            uint32_t v = 0;
            for (std::size_t i = 0; i < n && at < bytes.size(); ++i) {
                v |= uint32_t(bytes[at++]) << (8 * i);
            }
            return v;
        };
        auto region = std::make_unique<FrvnElementRegion>();
        std::memset(static_cast<void *>(region.get()), 0, sizeof *region);
        region->type_count = uint8_t(take(1));
        for (int i = 0; i < 8; ++i) {
            region->type_offsets[i] = uint16_t(take(2));
        }
        const std::size_t area = std::min<std::size_t>(take(2), bytes.size() - std::min(at, bytes.size()));
        std::memcpy(region->type_table, bytes.data() + at, std::min<std::size_t>(area, FRVN_TYPE_AREA_SIZE));
        at += area;
        const std::vector<std::string> seedTypes = FerroElementBridge::readTypeTable(region.get());
        for (int f = 0; f < 2 && at < bytes.size(); ++f) {
            const uint32_t nodes = take(4);
            const std::size_t flatLen = std::min<std::size_t>(take(4), bytes.size() - std::min(at, bytes.size()));
            std::vector<uint8_t> seedFlat(bytes.begin() + long(at), bytes.begin() + long(at + flatLen));
            at += flatLen;
            const std::size_t propLen = std::min<std::size_t>(take(4), bytes.size() - std::min(at, bytes.size()));
            std::vector<uint8_t> seedProp(bytes.begin() + long(at), bytes.begin() + long(at + propLen));
            at += propLen;
            const int before = h.treesShown();
            FerroElementBridge::postTreeUpdate(frameOf(seedFlat, seedProp, seedTypes, nodes));
            // Drawn or dropped: either way the window paints again.
            h.waitFor([&] { return h.treesShown() > before; }, 2s);
            EXPECT_TRUE(h.settle());
        }
    }
    // PHP's next frame must not lean on trees it never published.
    FerroElementBridge::requestFullFrame();
    EXPECT_TRUE(loopAnswers()) << "the loop's tree did not show after the frames";
    ASSERT_TRUE(h.leave());
}

// The event-frame seeds written into the queue PHP's loop reads, each as the
// fuzz target's round trip builds it (type, callback and node ids, mode,
// payload), then as raw payload of every event type. PHP decodes each;
// the loop answers every one (not the hot-reload type, which ends it).
TEST(HostileReplay, EventFramesIntoThePhpLoop)
{
    NativeHarness &h = harness();
    openLoop("ids");
    int written = 0;
    for (const fs::path &seed : corpus("fuzz/ext/corpus/fuzz_event_frame")) {
        SCOPED_TRACE(seed.filename().string());
        const std::vector<uint8_t> bytes = readBytes(seed);
        if (bytes.size() < 10) {
            continue;
        }
        auto rd32 = [&](std::size_t at) {
            return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24;
        };
        const uint32_t callback = rd32(1), node = rd32(5);
        const uint8_t mode = bytes[9];
        const std::string rest(bytes.begin() + 10, bytes.end());
        std::vector<uint8_t> payload(rest.size() + 8);
        uint32_t type = bytes[0], length = uint32_t(rest.size());
        if (mode % 3 == 1) {
            const uint32_t textTypes[] = {FRVN_EVENT_TEXT_CHANGE, FRVN_EVENT_SUBMIT, FRVN_EVENT_RADIO_CHANGE,
                                          FRVN_EVENT_SELECT_CHANGE};
            type = textTypes[type % 4];
            frvn_event_payload_text(payload.data(), rest.data(), length);
            length += 4;
        } else if (mode % 3 == 2) {
            type = FRVN_EVENT_FERRO;
            const uint32_t name = rest.empty() ? 0 : uint32_t((mode / 3) % (rest.size() + 1));
            frvn_event_payload_named(payload.data(), rest.data(), name, rest.data() + name, length - name);
            length += 8;
        } else {
            std::memcpy(payload.data(), rest.data(), rest.size());
        }
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> frames = {
            {type, {payload.begin(), payload.begin() + length}}};
        for (uint32_t t = 0; t <= FRVN_EVENT_FERRO; ++t) {
            frames.push_back({t, std::vector<uint8_t>(rest.begin(), rest.end())});
        }
        for (const auto &[t, p] : frames) {
            if (t == FRVN_EVENT_HOT_RELOAD) {
                continue;
            }
            SCOPED_TRACE(t);
            const int before = h.treesShown();
            ASSERT_TRUE(frvn_write_event(t, callback, node, p.data(), p.size())) << "the queue refused it";
            ++written;
            // The loop publishes the sentinel for it (an identical frame is
            // not applied again, so only the first one is counted).
            if (written == 1) {
                EXPECT_TRUE(h.waitFor([&] { return h.treesShown() > before; }, 30s));
            }
        }
    }
    EXPECT_GT(written, 20);
    ASSERT_TRUE(h.leave());
    // A fresh loop, whose first tree any event replaces with the sentinel.
    openLoop("nan");
    EXPECT_TRUE(h.waitForScreen(1, 60s));
    EXPECT_TRUE(loopAnswers()) << "the loop did not answer after the event frames";
    ASSERT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
