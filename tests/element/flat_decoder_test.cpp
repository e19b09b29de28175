// Decoding of hand-built frames, well-formed and hostile: sizes, records,
// types, every value tag, cut and overlong blobs, reuse records, and the
// header's type table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "element_bridge.h"
#include "flat_decoder.h"
#include "frame_builder.h"

using namespace ferro;
using frame::Blob;
using frame::Rec;

namespace {

const std::vector<std::string> kTypes{"column", "text", "row", "button", "image"};

DecodeResult decode(const std::vector<uint8_t> &flat, const std::vector<uint8_t> *prop, int64_t nodes,
                    const FerroUITree *previous = nullptr)
{
    return readTreeFromFlatBuffer(flat.data(), flat.size(), prop ? prop->data() : nullptr, prop ? prop->size() : 0,
                                  kTypes, nodes, previous);
}

// A frame of one text node whose props are 'blob' (with its count byte).
GenericProps propsOf(const std::vector<uint8_t> &blob, uint16_t len = 0)
{
    std::vector<uint8_t> flat;
    frame::add(flat, Rec{.id = 1, .type = 1, .propsOffset = 0, .propsLen = len ? len : uint16_t(blob.size())});
    auto r = decode(flat, &blob, 1);
    EXPECT_TRUE(r.tree);
    return r.tree ? r.tree->root->props : GenericProps();
}

} // namespace

TEST(FlatDecoder, RecordFieldsAndStructure)
{
    std::vector<uint8_t> flat;
    frame::add(flat, Rec{.id = 10,
                         .type = 2,
                         .children = 2,
                         .onPress = 7,
                         .onLongPress = 0xFFFFFFFF,
                         .bg = 0xFF000000,
                         .border = 0x80FFFFFF,
                         .width = 50,
                         .widthMode = FRVN_SIZE_FIXED});
    frame::add(flat, Rec{.id = 11, .type = 1});
    frame::add(flat, Rec{.id = 12, .type = 7}); // index past the table
    auto r = decode(flat, nullptr, 3);
    ASSERT_TRUE(r.tree);
    const FerroUINode &root = *r.tree->root;
    EXPECT_EQ(r.tree->version, 0);
    EXPECT_EQ(r.tree->callbackCount, 0);
    EXPECT_EQ(root.id, 10u);
    EXPECT_EQ(root.type, "row");
    EXPECT_EQ(root.onPress, 7u);
    EXPECT_EQ(root.onLongPress, 0xFFFFFFFFu); // unsigned
    ASSERT_TRUE(root.layout && root.style);
    EXPECT_EQ(root.layout->width, 50.0f);
    EXPECT_EQ(root.layout->widthMode, FRVN_SIZE_FIXED);
    EXPECT_EQ(root.layout->flexShrink, 1.0f);
    EXPECT_EQ(root.style->bgColor, -16777216); // sign-extended
    EXPECT_EQ(root.style->borderColor, 0x80FFFFFF - 0x100000000LL);
    EXPECT_EQ(root.style->opacity, 1.0f);
    ASSERT_EQ(root.children().size(), 2u);
    EXPECT_EQ(root.children()[0]->type, "text");
    EXPECT_EQ(root.children()[1]->type, "column");
    EXPECT_TRUE(root.children()[1]->props.isEmpty());
}

TEST(FlatDecoder, SizesAndTruncation)
{
    std::vector<uint8_t> three;
    frame::add(three, Rec{.id = 1, .children = 2});
    frame::add(three, Rec{.id = 2});
    frame::add(three, Rec{.id = 3});

    // 160 bytes per node: the node-size error, no tree.
    std::vector<uint8_t> short480(three.begin(), three.begin() + 480);
    EXPECT_EQ(decode(short480, nullptr, 3).failure, DecodeResult::Failure::NodeSize);
    // 500 bytes for 3 nodes: stride 161, the tail is ignored.
    std::vector<uint8_t> long500 = three;
    long500.resize(500, 0xEE);
    auto r = decode(long500, nullptr, 3);
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(r.tree->root->children().size(), 2u);
    // No nodes.
    EXPECT_EQ(decode(three, nullptr, 0).failure, DecodeResult::Failure::NoNodes);
    EXPECT_EQ(decode(three, nullptr, -1).failure, DecodeResult::Failure::NoNodes);
    // A child count past the buffer: the children that exist, nothing read past it.
    std::vector<uint8_t> overclaim;
    frame::add(overclaim, Rec{.id = 1, .children = 65535});
    frame::add(overclaim, Rec{.id = 2});
    r = decode(overclaim, nullptr, 1);
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(r.tree->root->children().size(), 1u);
    // A record cut short: the parent leaves it out.
    std::vector<uint8_t> cut = three;
    cut.resize(161 * 2 + 100);
    r = decode(cut, nullptr, 2);
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(r.tree->root->children().size(), 1u);
}

TEST(FlatDecoder, ValueTags)
{
    Blob b;
    b.u8(11);
    b.u8(0).u8(0).u8(200);                                    // text: u8 200
    b.u8(1).u8(1).u16(300);                                   // label: u16
    b.u8(2).u8(2).u32(0x80000000);                            // value: u32 sign-extended
    b.u8(3).u8(3).u32(0xFFFFFFFF);                            // color: i32 -1
    b.u8(4).u8(7).u32(0xFF000000);                            // on_press: color tag
    b.u8(5).u8(8).u32(9);                                     // on_change: callback
    b.u8(10).u8(4).f32(2.5f);                                 // font_size: f32
    b.u8(8).u8(5).u8(2);                                      // disabled: bool
    b.u8(43).u8(6).str("é");                                  // visible (last key): string
    b.u8(44).str("inline44").u8(9).u16(2).str("a").str("bc"); // 44: an inline name
    b.u8(255).str("on_tap").u8(8).u32(7);                     // 255: inline name
    GenericProps p = propsOf(b.b);
    EXPECT_EQ(p.getInt("text"), 200);
    EXPECT_EQ(p.getInt("label"), 300);
    EXPECT_EQ(p.getInt("value"), -2147483648LL);
    EXPECT_EQ(p.getInt("color"), -1);
    EXPECT_EQ(p.getInt("on_press"), -16777216);
    EXPECT_EQ(p.getCallbackId("on_change"), 9);
    EXPECT_EQ(p.getFloat("font_size"), 2.5f);
    EXPECT_TRUE(p.getBool("disabled"));
    EXPECT_EQ(p.getString("visible"), "é");
    EXPECT_EQ(p.getStringList("inline44"), (StringList{"a", "bc"}));
    EXPECT_EQ(p.getCallbackId("on_tap"), 7);
    EXPECT_EQ(p.size(), 11u);
}

// Decoded maps carry a hash that lets unequal ones differ at a glance: maps
// that are equal by value (numbers across kinds, -0 and 0, names in another
// order or spelled out) must still compare equal, and unequal ones unequal.
TEST(FlatDecoder, DecodedPropsCompareByValueWhateverTheirBytes)
{
    const float nan = std::nanf("");
    struct Case {
        const char *what;
        Blob a, b;
        bool equal;
    };
    std::vector<Case> cases;
    cases.push_back({"names in another order", Blob().u8(2).u8(0).u8(6).str("a").u8(10).u8(0).u8(14),
                     Blob().u8(2).u8(10).u8(0).u8(14).u8(0).u8(6).str("a"), true});
    cases.push_back({"u8 14 and f32 14", Blob().u8(1).u8(10).u8(0).u8(14), Blob().u8(1).u8(10).u8(4).f32(14), true});
    cases.push_back(
        {"u16 300 and i32 300", Blob().u8(1).u8(2).u8(1).u16(300), Blob().u8(1).u8(2).u8(3).u32(300), true});
    cases.push_back({"true and 1", Blob().u8(1).u8(8).u8(5).u8(1), Blob().u8(1).u8(8).u8(0).u8(1), true});
    cases.push_back({"-0 and 0", Blob().u8(1).u8(10).u8(4).f32(-0.0f), Blob().u8(1).u8(10).u8(0).u8(0), true});
    cases.push_back({"a table name spelled out", Blob().u8(1).u8(0).u8(6).str("x"),
                     Blob().u8(1).u8(255).str("text").u8(6).str("x"), true});
    cases.push_back({"same lists", Blob().u8(1).u8(44).str("tags").u8(9).u16(2).str("a").str("bc"),
                     Blob().u8(1).u8(44).str("tags").u8(9).u16(2).str("a").str("bc"), true});
    cases.push_back({"texts differ", Blob().u8(1).u8(0).u8(6).str("a"), Blob().u8(1).u8(0).u8(6).str("b"), false});
    cases.push_back(
        {"a number and its text", Blob().u8(1).u8(0).u8(0).u8(1), Blob().u8(1).u8(0).u8(6).str("1"), false});
    cases.push_back({"NaN and NaN", Blob().u8(1).u8(10).u8(4).f32(nan), Blob().u8(1).u8(10).u8(4).f32(nan), false});
    cases.push_back({"lists differ", Blob().u8(1).u8(44).str("tags").u8(9).u16(2).str("a").str("bc"),
                     Blob().u8(1).u8(44).str("tags").u8(9).u16(2).str("ab").str("c"), false});
    cases.push_back({"names differ", Blob().u8(1).u8(0).u8(0).u8(1), Blob().u8(1).u8(1).u8(0).u8(1), false});
    for (const Case &c : cases) {
        GenericProps a = propsOf(c.a.b), b = propsOf(c.b.b);
        EXPECT_EQ(a == b, c.equal) << c.what;
        EXPECT_EQ(b == a, c.equal) << c.what;
        // The same maps built without a hash agree.
        GenericProps plainA{std::vector<GenericProps::Entry>(a.entries().begin(), a.entries().end())};
        EXPECT_EQ(plainA == b, c.equal) << c.what;
    }
}

TEST(FlatDecoder, MalformedBlobs)
{
    struct Case {
        const char *what;
        Blob blob;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    std::vector<Case> cases;
    // Unknown tag 10: one byte skipped, the next entry is read after it.
    cases.push_back({"unknown tag", Blob().u8(2).u8(0).u8(10).u8(0xAA).u8(1).u8(0).u8(5), {"label"}, {"text"}});
    // A 4-byte value cut by the range end: not stored, no further entries.
    cases.push_back(
        {"cut fixed value", Blob().u8(3).u8(0).u8(0).u8(1).u8(1).u8(2).u8(0xAA).u8(0xBB), {"text"}, {"label"}});
    // A string whose length runs past the range: stored as "".
    cases.push_back({"string past range", Blob().u8(1).u8(0).u8(6).u16(50).raw("abc"), {"text"}, {}});
    // Invalid UTF-8 and an overlong form: "".
    cases.push_back(
        {"invalid utf8", Blob().u8(2).u8(0).u8(6).str("\xC3\x28").u8(1).u8(6).str("\xC0\xAF"), {"text", "label"}, {}});
    // Count larger than the entries: stops at the range end.
    cases.push_back({"count past entries", Blob().u8(255).u8(0).u8(0).u8(1), {"text"}, {}});
    // Key byte but no tag.
    cases.push_back({"no tag", Blob().u8(2).u8(0).u8(0).u8(1).u8(1), {"text"}, {"label"}});
    // A string list whose count claims more items than the range holds.
    cases.push_back({"list past range", Blob().u8(1).u8(30).u8(9).u16(65535).str("x"), {"options"}, {}});
    for (auto &c : cases) {
        GenericProps p = propsOf(c.blob.b);
        for (const auto &k : c.present) EXPECT_TRUE(p.has(k)) << c.what << ": " << k;
        for (const auto &k : c.absent) EXPECT_FALSE(p.has(k)) << c.what << ": " << k;
    }
    GenericProps p = propsOf(Blob().u8(1).u8(0).u8(6).u16(50).raw("abc").b);
    EXPECT_EQ(p.getString("text", "d"), "");
    p = propsOf(Blob().u8(1).u8(30).u8(9).u16(65535).str("x").b);
    EXPECT_EQ(p.getStringList("options"), (StringList{"x"}));
    p = propsOf(Blob().u8(2).u8(0).u8(6).str("\xC3\x28").u8(1).u8(6).str("ok").b);
    EXPECT_EQ(p.getString("text", "d"), "");
    EXPECT_EQ(p.getString("label"), "ok");
}

TEST(FlatDecoder, PropertyRangesOutsideTheBuffer)
{
    Blob blob = Blob().u8(1).u8(0).u8(0).u8(1);
    struct Case {
        uint32_t offset;
        uint16_t len;
    } cases[] = {{0, 5}, {4, 1}, {0xFFFFFFFF, 2}, {0xFFFFFFF0, 0xFFFF}};
    for (const auto &c : cases) {
        std::vector<uint8_t> flat;
        frame::add(flat, Rec{.id = 1, .propsOffset = c.offset, .propsLen = c.len});
        auto r = decode(flat, &blob.b, 1);
        ASSERT_TRUE(r.tree);
        EXPECT_TRUE(r.tree->root->props.isEmpty()) << c.offset << "+" << c.len;
    }
    // Length 0, or no property buffer: empty.
    std::vector<uint8_t> flat;
    frame::add(flat, Rec{.id = 1, .propsOffset = 0, .propsLen = 4});
    EXPECT_TRUE(decode(flat, nullptr, 1).tree->root->props.isEmpty());
    flat.clear();
    frame::add(flat, Rec{.id = 1, .propsOffset = 0, .propsLen = 0});
    EXPECT_TRUE(decode(flat, &blob.b, 1).tree->root->props.isEmpty());
    // The range bounds reads even when the buffer goes on: the value of the
    // second node's blob is not read as part of the first.
    Blob two = Blob().u8(1).u8(0).u8(2).u8(1).u8(2); // first blob cut to 4 bytes below
    flat.clear();
    frame::add(flat, Rec{.id = 1, .propsOffset = 0, .propsLen = 4});
    EXPECT_FALSE(decode(flat, &two.b, 1).tree->root->props.has("text"));
}

TEST(FlatDecoder, ReuseRecords)
{
    // Previous tree: 1 -> [5 -> [6], 12 -> [13], 5'] (two nodes with id 5).
    auto leaf = [](uint32_t id) { return FerroUINode::make(id, "text", NodeLayout{}, NodeStyle{}, {}, 0, 0, {}); };
    NodePtr n5 = FerroUINode::make(5, "row", NodeLayout{}, NodeStyle{}, {}, 0, 0, {leaf(6)});
    NodePtr n12 = FerroUINode::make(12, "row", NodeLayout{}, NodeStyle{}, {}, 0, 0, {leaf(13)});
    NodePtr n5b = leaf(5);
    FerroUITree prev{0, 0, FerroUINode::make(1, "column", NodeLayout{}, NodeStyle{}, {}, 0, 0, {n5, n12, n5b})};

    std::vector<uint8_t> flat;
    frame::add(flat, Rec{.id = 1, .children = 3});
    frame::add(flat, Rec{.id = 12, .children = 9, .flags = FRVN_NODE_FLAG_REUSE}); // child count unused
    frame::add(flat, Rec{.id = 99, .flags = FRVN_NODE_FLAG_REUSE});                // nothing to reuse
    frame::add(flat, Rec{.id = 5, .flags = FRVN_NODE_FLAG_REUSE});
    auto r = decode(flat, nullptr, 4, &prev);
    ASSERT_TRUE(r.tree);
    const auto &kids = r.tree->root->children();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0], n12); // the very object, subtree included
    EXPECT_EQ(kids[1], n5b); // the later of the two id 5 in pre-order
    EXPECT_EQ(r.reuseRecords, 3u);
    EXPECT_EQ(r.reuseMisses, 1u);

    // Without a previous tree the reused node is missing, its siblings stay.
    r = decode(flat, nullptr, 4, nullptr);
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(r.tree->root->children().size(), 0u);
    EXPECT_EQ(r.reuseMisses, 3u);

    // A reused root that finds nothing: no tree.
    std::vector<uint8_t> rootOnly;
    frame::add(rootOnly, Rec{.id = 77, .flags = FRVN_NODE_FLAG_REUSE});
    EXPECT_EQ(decode(rootOnly, nullptr, 1, &prev).failure, DecodeResult::Failure::NoRoot);

    // A frame without reuse records never builds the index.
    EXPECT_FALSE(frameHasReuseRecords(rootOnly.data(), 100));
    EXPECT_TRUE(frameHasReuseRecords(rootOnly.data(), rootOnly.size()));
}

TEST(FlatDecoder, ReuseCannotGrowTreesWithoutBound)
{
    // Each frame reuses the previous root twice: without a bound the tree
    // would double every frame (shared objects counted each time).
    auto leaf = FerroUINode::make(999, "text", NodeLayout{}, NodeStyle{}, {}, 0, 0, {});
    FerroUITree prev{0, 0, leaf};
    int refusedAt = -1;
    for (uint32_t i = 0; i < 40; i++) {
        std::vector<uint8_t> flat;
        frame::add(flat, Rec{.id = 1000 + i, .children = 2});
        frame::add(flat, Rec{.id = 999 + i, .flags = FRVN_NODE_FLAG_REUSE});
        frame::add(flat, Rec{.id = 999 + i, .flags = FRVN_NODE_FLAG_REUSE});
        auto r = decode(flat, nullptr, 3, &prev);
        ASSERT_TRUE(r.tree);
        EXPECT_LE(r.tree->root->subtreeSize(), kMaxTreeNodes);
        if (r.reuseMisses && refusedAt < 0) refusedAt = int(i);
        prev = *r.tree;
    }
    EXPECT_GT(refusedAt, 10);
    EXPECT_LT(refusedAt, 20);
}

TEST(FlatDecoder, DeepChainWithinStack)
{
    // The deepest tree one frame can hold: 3,256 levels.
    std::vector<uint8_t> flat;
    for (uint32_t i = 0; i < FRVN_MAX_NODES; i++) frame::add(flat, Rec{.id = i + 1, .children = 1});
    auto r = decode(flat, nullptr, FRVN_MAX_NODES);
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(r.tree->root->depth(), FRVN_MAX_NODES);
    EXPECT_EQ(buildIdNodeIndex(&*r.tree).size(), FRVN_MAX_NODES);
}

TEST(RegionTypeTable, BoundedToTheTypeArea)
{
    auto region = std::make_unique<FrvnElementRegion>();
    std::memset(region.get(), 0, sizeof *region);
    std::memcpy(region->type_table, "column\0text\0", 12);
    region->type_offsets[0] = 0;
    region->type_offsets[1] = 7;
    region->type_offsets[2] = 4095;  // an empty name at the very end (NUL)
    region->type_offsets[3] = 4096;  // outside the area
    region->type_offsets[4] = 60000; // far outside
    region->type_count = 5;
    auto names = FerroElementBridge::readTypeTable(region.get());
    EXPECT_EQ(names, (std::vector<std::string>{"column", "text", "", "column", "column"}));

    // No NUL up to the end of the area: "column", never a read past it.
    std::memset(region->type_table, 'x', sizeof region->type_table);
    region->type_offsets[0] = 4000;
    region->type_count = 1;
    EXPECT_EQ(FerroElementBridge::readTypeTable(region.get()), std::vector<std::string>{"column"});

    // A count over 128 is clamped.
    region->type_count = 255;
    EXPECT_EQ(FerroElementBridge::readTypeTable(region.get()).size(), 128u);
}
