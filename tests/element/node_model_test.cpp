// The node model: colour texts, the typed getters with their kind rules,
// props equality across number kinds, node identity, and the block lists
// nodes and property maps are made from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "node_model.h"
#include "node_pool.h"

using namespace ferro;

TEST(ColorParser, Texts)
{
    struct Case {
        const char *text;
        int64_t expected;
    } cases[] = {
        {"#fff", 0xFFFFFFFF},     {"fff", 0xFFFFFFFF},
        {"#1aF", 0xFF11AAFF},     {" \t#336699 ", 0xFF336699}, // trimmed, alpha FF added
        {" #0f0\t", 0xFF00FF00},  {"#000", 0xFF000000},
        {"80FF0000", 0x80FF0000},                          // as written, alpha first
        {"#00000000", 0},         {"#12345G", 0x12345678}, // not hex: the default
        {"red", 0x12345678},      {"#red", 0x12345678},    // no names
        {"tan", 0x12345678},      {"RED", 0x12345678},
        {"#XYZ", 0x12345678},     {"#1aZ", 0x12345678}, // a non-digit anywhere
        {"f f", 0x12345678},      {"+12", 0x12345678},
        {"-1F", 0x12345678},      {"##fff", 0x12345678},
        {"blue", 0x12345678},     {"", 0x12345678},
        {"#", 0x12345678},        {"#12345", 0x12345678},
        {"0x1234", 0x12345678},   {"+1234567", 0x12345678},
    };
    for (const auto &c : cases) EXPECT_EQ(ColorParser::parse(c.text, 0x12345678), c.expected) << c.text;
    EXPECT_EQ(ColorParser::parse("nope"), 0xFF000000);
    EXPECT_EQ(ColorParser::parse("#XYZ"), 0xFF000000);
    EXPECT_EQ(ColorParser::parse("red"), 0xFF000000);
}

TEST(GenericProps, TypedGettersFollowTheValueKind)
{
    GenericProps p({{"int1", int64_t(1)},
                    {"float", 2.9f},
                    {"double", -2.9},
                    {"three", int64_t(3)},
                    {"yes", true},
                    {"text", std::string("true")},
                    {"empty", std::string()},
                    {"hex", std::string("#fff")},
                    {"neg", int64_t(-16777216)},
                    {"list", StringList{"a", "b"}},
                    {"nan", float(NAN)}});
    // getBool only takes booleans.
    EXPECT_FALSE(p.getBool("int1"));
    EXPECT_TRUE(p.getBool("int1", true));
    EXPECT_TRUE(p.getBool("yes"));
    EXPECT_FALSE(p.getBool("text"));
    // getInt converts numbers toward zero, booleans to 0/1, texts not.
    EXPECT_EQ(p.getInt("float"), 2);
    EXPECT_EQ(p.getInt("double"), -2);
    EXPECT_EQ(p.getInt("yes"), 1);
    EXPECT_EQ(p.getInt("text", 7), 7);
    EXPECT_EQ(p.getInt("nan", 7), 0);
    // getFloat converts integers and doubles.
    EXPECT_EQ(p.getFloat("three"), 3.0f);
    EXPECT_EQ(p.getFloat("float"), 2.9f);
    EXPECT_EQ(p.getFloat("list", 1.5f), 1.5f);
    // getString only takes texts.
    EXPECT_EQ(p.getString("three", "d"), "d");
    EXPECT_EQ(p.getString("text"), "true");
    // getColor: integers unchanged, texts through ColorParser.
    EXPECT_EQ(p.getColor("neg"), -16777216);
    EXPECT_EQ(p.getColor("hex"), 0xFFFFFFFF);
    EXPECT_EQ(p.getColor("text", 5), 5);
    EXPECT_EQ(p.getColor("missing"), 0xFF000000);
    // Callback ids: 0 when absent or not a number.
    EXPECT_EQ(p.getCallbackId("missing"), 0);
    EXPECT_EQ(p.getCallbackId("text"), 0);
    EXPECT_EQ(p.getCallbackId("float"), 2);
    EXPECT_EQ(p.getStringList("list"), (StringList{"a", "b"}));
    EXPECT_TRUE(p.getStringList("text").empty());
    // has: present whatever the value.
    EXPECT_TRUE(p.has("empty"));
    EXPECT_FALSE(p.has("missing"));
    EXPECT_FALSE(p.isEmpty());
    EXPECT_TRUE(GenericProps().isEmpty());
}

TEST(GenericProps, LaterEntryReplacesEarlier)
{
    GenericProps p({{"k", int64_t(1)}, {"a", int64_t(0)}, {"k", std::string("last")}});
    EXPECT_EQ(p.size(), 2u);
    EXPECT_EQ(p.getString("k"), "last");
}

TEST(GenericProps, EqualityComparesNumbersAcrossKinds)
{
    EXPECT_EQ(GenericProps({{"v", int64_t(1)}}), GenericProps({{"v", 1.0f}}));
    EXPECT_EQ(GenericProps({{"v", int64_t(1)}}), GenericProps({{"v", 1.0}}));
    EXPECT_EQ(GenericProps({{"v", true}}), GenericProps({{"v", int64_t(1)}}));
    EXPECT_FALSE(GenericProps({{"v", int64_t(1)}}) == GenericProps({{"v", 1.5f}}));
    EXPECT_FALSE(GenericProps({{"v", int64_t(1)}}) == GenericProps({{"v", std::string("1")}}));
    EXPECT_FALSE(GenericProps({{"v", int64_t(1)}}) == GenericProps({{"w", int64_t(1)}}));
    EXPECT_FALSE(GenericProps({{"v", int64_t(1)}}) == GenericProps({{"v", int64_t(1)}, {"w", int64_t(1)}}));
    EXPECT_FALSE(GenericProps({{"v", float(NAN)}}) == GenericProps({{"v", float(NAN)}}));
    EXPECT_EQ(GenericProps({{"l", StringList{"x"}}}), GenericProps({{"l", StringList{"x"}}}));
}

TEST(FerroUINode, IdentityAndCopy)
{
    auto leaf = [] { return FerroUINode::make(2, "text", NodeLayout{}, NodeStyle{}, {}, 0, 0, {}); };
    NodePtr a = leaf();
    NodePtr b = leaf();
    EXPECT_NE(a, b); // same contents, different objects
    EXPECT_TRUE(deepEquals(*a, *b));

    NodePtr parent = FerroUINode::make(1, "column", std::nullopt, std::nullopt, {}, 3, 4, {a, b});
    NodePtr shared = parent->copy();
    EXPECT_NE(shared, parent);
    EXPECT_EQ(shared->children(), parent->children()); // the very child objects
    EXPECT_EQ(shared->onPress, 3u);
    EXPECT_EQ(shared->onLongPress, 4u);
    EXPECT_FALSE(shared->layout.has_value());

    NodePtr other = parent->copy(NodeList{b});
    ASSERT_EQ(other->children().size(), 1u);
    EXPECT_EQ(other->children()[0], b);
    EXPECT_EQ(parent->depth(), 2u);
    EXPECT_EQ(parent->subtreeSize(), 3u);
}

TEST(NodeLayout, EqualityIsFieldByFieldAndNaNNeverEqual)
{
    NodeLayout a, b;
    EXPECT_EQ(a, b);
    b.rowGap = 1;
    EXPECT_NE(a, b);
    a.aspectRatio = NAN;
    NodeLayout c = a;
    EXPECT_NE(a, c);
    NodeStyle s, t;
    t.borderColor = -16777216;
    EXPECT_NE(s, t);
}

// A screen-sized tree whose texts name the frame, as a decoded frame is.
static NodePtr frameTree(int serial)
{
    NodeList rows;
    for (uint32_t i = 0; i < 60; i++) {
        GenericProps props({{"text", "row " + std::to_string(i) + " of frame " + std::to_string(serial)},
                            {"font_size", int64_t(14)},
                            {"tags", StringList{"a", "b"}}});
        rows.push_back(FerroUINode::make(i + 2, "text", NodeLayout{}, NodeStyle{}, std::move(props), 0, 0, {}));
    }
    return FerroUINode::make(1, "column", NodeLayout{}, std::nullopt, GenericProps({{"title", std::string("t")}}), 0, 0,
                             std::move(rows));
}

TEST(NodePool, FreedTreesServeTheNextWithoutTouchingKeptNodes)
{
    NodePtr kept = frameTree(1);
    NodePtr keptRow = kept->children()[7];
    kept = kept->copy(); // the first root goes, its rows stay in use
    size_t listed = 0;
    for (int frame = 2; frame < 8; frame++) {
        NodePtr t = frameTree(frame);
        EXPECT_EQ(t->children()[3]->props.getString("text"), "row 3 of frame " + std::to_string(frame));
        t.reset();
        // From the second frame on, each takes the blocks the one before gave back.
        if (frame == 3) listed = node_pool::keptOnThisThread();
        if (frame > 3) {
            EXPECT_EQ(node_pool::keptOnThisThread(), listed) << frame;
        }
    }
    EXPECT_GT(listed, 120u); // 61 nodes and 61 property maps
    EXPECT_TRUE(deepEquals(*kept, *frameTree(1)));
    EXPECT_EQ(keptRow->props.getString("text"), "row 7 of frame 1");
    EXPECT_EQ(keptRow->props.getStringList("tags"), (StringList{"a", "b"}));

    // Freed on another thread, the blocks go to that thread's lists (and are
    // released when it ends).
    std::thread([&] {
        keptRow.reset();
        kept.reset();
        EXPECT_GE(node_pool::keptOnThisThread(), 122u);
    }).join();
}
