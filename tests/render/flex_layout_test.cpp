// The flex layout on stub children: one table of containers with their
// children and the frames they must get, the size cache, and the order in
// which a parent probes sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "flex_absolute.h"
#include "flex_stubs.h"
#include "toolkit_boundary.h"

namespace ferro {
namespace {

using test::FlexFixture;
using test::FramedChild;
using test::RigidChild;
using test::TextChild;

constexpr double any = std::numeric_limits<double>::quiet_NaN();

struct Kid {
    enum Kind { rigid, text, framed, framedText } kind;
    Size size; // rigid: its size; text: natural width, line height; framed: the content's size
    std::optional<NodeLayout> layout;
};

Kid rigid(double w, double h, std::optional<NodeLayout> l = std::nullopt) { return {Kid::rigid, {w, h}, l}; }
Kid text(double naturalWidth, double line, std::optional<NodeLayout> l = std::nullopt)
{
    return {Kid::text, {naturalWidth, line}, l};
}
// The node's own frame (from its layout) around a rigid content.
Kid framed(NodeLayout l, double w, double h) { return {Kid::framed, {w, h}, l}; }
Kid framedText(NodeLayout l, double naturalWidth, double line) { return {Kid::framedText, {naturalWidth, line}, l}; }

std::unique_ptr<FlexChild> makeChild(const Kid &k)
{
    switch (k.kind) {
    case Kid::rigid:
        return std::make_unique<RigidChild>(k.size);
    case Kid::text:
        return std::make_unique<TextChild>(k.size.width, k.size.height);
    case Kid::framed:
        return std::make_unique<FramedChild>(*k.layout, std::make_unique<RigidChild>(k.size));
    case Kid::framedText:
        return std::make_unique<FramedChild>(*k.layout, std::make_unique<TextChild>(k.size.width, k.size.height));
    }
    return nullptr;
}

// Expected frame; 'any' leaves a field unchecked.
struct Box {
    double x = any, y = any, w = any, h = any;
    bool placed = true;
};
const Box unplaced{any, any, any, any, false};

struct MeasureCheck {
    Proposal proposal;
    Size size;
};

FlexContainerRules row(int justify = JustifyContent::start, double gap = 0, int align = AlignItems::stretch)
{
    return {.direction = FlexDirection::row, .justify = justify, .align = align, .gap = gap};
}
FlexContainerRules column(int align = AlignItems::stretch)
{
    return {.direction = FlexDirection::column, .align = align};
}

struct FlexCase {
    const char *name;
    FlexContainerRules rules;
    std::vector<Kid> kids;
    std::optional<MeasureCheck> measure; // checked first, on the fresh cache
    Rect bounds;
    std::vector<Box> expect;
};

const double negZero = -0.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows 1-12 are the layout's own worked cases; the rest hold each place where
// it departs from CSS flexbox on purpose (published screens rely on them).
const std::vector<FlexCase> kCases = {
    {"justify start",
     row(JustifyContent::start, 10),
     {rigid(50, 20), rigid(60, 20), rigid(70, 20)},
     {},
     {0, 0, 300, 40},
     {{0, 0, 50, 20}, {60, 0, 60, 20}, {130, 0, 70, 20}}},
    {"justify end",
     row(JustifyContent::end, 10),
     {rigid(50, 20), rigid(60, 20), rigid(70, 20)},
     {},
     {0, 0, 300, 40},
     {{100}, {160}, {230}}},
    {"justify center",
     row(JustifyContent::center, 10),
     {rigid(50, 20), rigid(60, 20), rigid(70, 20)},
     {},
     {0, 0, 300, 40},
     {{50}, {110}, {180}}},
    {"justify space between",
     row(JustifyContent::spaceBetween, 10),
     {rigid(50, 20), rigid(60, 20), rigid(70, 20)},
     {},
     {0, 0, 300, 40},
     {{0}, {110}, {230}}},
    {"justify space around",
     row(JustifyContent::spaceAround, 10),
     {rigid(50, 20), rigid(60, 20), rigid(70, 20)},
     {},
     {0, 0, 300, 40},
     {{16.6667}, {110}, {213.3333}}},
    {"justify space evenly",
     row(JustifyContent::spaceEvenly, 10),
     {rigid(50, 20), rigid(60, 20), rigid(70, 20)},
     {},
     {0, 0, 300, 40},
     {{25}, {110}, {205}}},
    {"space between with one child stays at the start",
     row(JustifyContent::spaceBetween),
     {rigid(50, 20)},
     {},
     {10, 0, 300, 40},
     {{10}}},
    {"a grower takes the whole room (its basis is 0) and justify is ignored",
     row(JustifyContent::end, 10),
     {rigid(50, 20), rigid(60, 20, NodeLayout{.flexGrow = 1}), rigid(70, 20)},
     {},
     {0, 0, 300, 40},
     {{0, any, 50}, {60, any, 160}, {230, any, 70}}},
    {"shrink in proportion to shrink x basis",
     row(),
     {framed(NodeLayout{.width = 200, .widthMode = FRVN_SIZE_FIXED, .flexShrink = 1}, 200, 20),
      framed(NodeLayout{.width = 200, .widthMode = FRVN_SIZE_FIXED, .flexShrink = 3}, 200, 20)},
     MeasureCheck{{300, std::nullopt}, {300, 20}},
     {0, 0, 300, 50},
     {{0, 0, 175, 20}, {175, 0, 125, 20}}},
    {"a shrunk child that answers larger keeps its size",
     row(),
     {rigid(200, 20, NodeLayout{.flexShrink = 1}), rigid(200, 20, NodeLayout{.flexShrink = 3})},
     {},
     {0, 0, 300, 50},
     {{0, any, 200}, {200, any, 200}}},
    {"own end alignment subtracts the leading margin",
     row(),
     {rigid(30, 20, NodeLayout{.marginTop = 8, .alignSelf = AlignItems::end})},
     {},
     {0, 0, 100, 100},
     {{0, 72, 30, 20}}},
    {"alignSelf 0 takes the container's alignment",
     row(JustifyContent::start, 0, AlignItems::end),
     {rigid(30, 20, NodeLayout{.alignSelf = AlignItems::unset})},
     {},
     {0, 0, 100, 100},
     {{0, 80, 30, 20}}},
    {"absolute with both side insets is given the width between them",
     row(),
     {framed(NodeLayout{.widthMode = FRVN_SIZE_FILL,
                        .positionType = PositionType::absolute,
                        .positionRight = 10,
                        .positionLeft = 10},
             50, 20)},
     {},
     {0, 0, 200, 100},
     {{10, 0, 180, 20}}},
    {"absolute with the right inset only sits against it",
     row(),
     {rigid(50, 20, NodeLayout{.positionType = PositionType::absolute, .positionRight = 10})},
     {},
     {0, 0, 200, 100},
     {{140, 0, 50, 20}}},
    {"absolute without insets sits at the top-left; alone it leaves the container the proposal",
     row(),
     {rigid(50, 20, NodeLayout{.positionType = PositionType::absolute})},
     MeasureCheck{{}, {0, 0}},
     {5, 5, 200, 100},
     {{5, 5, 50, 20}}},

    // Departures from CSS.
    {"no wrapping: the line overflows",
     row(),
     {rigid(50, 20), rigid(50, 20), rigid(50, 20)},
     {},
     {0, 0, 100, 20},
     {{0}, {50}, {100}}},
    {"the container fills a finite proposal",
     column(),
     {rigid(80, 100), rigid(80, 100)},
     MeasureCheck{{300, 500}, {300, 500}},
     {0, 0, 300, 500},
     {{0, 0, 80, 100}, {0, 100, 80, 100}}},
    {"an unproposed main axis is the children's sum",
     column(),
     {rigid(80, 100), rigid(80, 100)},
     MeasureCheck{{300, std::nullopt}, {300, 200}},
     {0, 0, 300, 200},
     {{0, 0}, {0, 100}}},
    {"a grower on an unbounded axis adds only its margins and is placed at 0",
     column(),
     {rigid(80, 100, NodeLayout{.marginTop = 5, .marginBottom = 5, .flexGrow = 1}), rigid(80, 50)},
     MeasureCheck{{300, std::nullopt}, {300, 60}},
     {0, 0, 300, 60},
     {{0, 5, 80, 0}, {0, 10, 80, 50}}},
    {"shrinking is decided by the plain sum of shrink factors",
     row(),
     {framed(NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED, .flexShrink = 2}, 100, 20),
      framed(NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED, .flexShrink = -2}, 100, 20)},
     {},
     {0, 0, 100, 20},
     {{0, any, 100}, {100, any, 100}}},
    {"shrinking stops at 0",
     row(JustifyContent::start, 50),
     {framed(NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED}, 100, 20),
      framed(NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED}, 100, 20)},
     {},
     {0, 0, 0, 20},
     {{0, any, 0}, {50, any, 0}}},
    {"a percentage basis is ignored, a point basis kept",
     row(),
     {rigid(80, 20, NodeLayout{.flexBasis = 50, .flexBasisMode = FRVN_BASIS_PERCENT}),
      rigid(60, 20, NodeLayout{.flexBasis = 100, .flexBasisMode = FRVN_BASIS_POINTS})},
     {},
     {0, 0, 300, 20},
     {{0, any, 80}, {80, any, 100}}},
    {"fill grows like grow 1 when the axis is bounded",
     row(),
     {framed(NodeLayout{.widthMode = FRVN_SIZE_FILL}, 40, 20), rigid(60, 20)},
     MeasureCheck{{}, {100, 20}},
     {0, 0, 300, 20},
     {{0, any, 240}, {240, any, 60}}},
    {"stretch leaves a row's children at their own height",
     row(),
     {rigid(50, 20)},
     {},
     {0, 0, 300, 100},
     {{0, 0, 50, 20}}},
    {"stretch fills a column's width only without a width maximum",
     column(AlignItems::unset),
     {framedText(NodeLayout{}, 200, 20), framed(NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED}, 100, 20),
      text(200, 20)},
     {},
     {0, 0, 300, 200},
     {{0, 0, 300, 20}, {0, 20, 100, 20}, {0, 40, 200, 20}}},
    {"a fill height spans a row less its margins",
     row(),
     {framed(NodeLayout{.heightMode = FRVN_SIZE_FILL, .marginTop = 10, .marginBottom = 10}, 50, 20)},
     {},
     {0, 0, 300, 100},
     {{0, 10, 50, 80}}},
    {"center ignores the cross margins",
     row(),
     {rigid(30, 20, NodeLayout{.marginTop = 30, .alignSelf = AlignItems::center})},
     {},
     {0, 0, 100, 100},
     {{0, 40, 30, 20}}},
    {"an inset of +0 is unset, -0 is set",
     row(),
     {rigid(50, 20, NodeLayout{.positionType = PositionType::absolute, .positionRight = 10, .positionLeft = 0}),
      framed(NodeLayout{.widthMode = FRVN_SIZE_FILL,
                        .positionType = PositionType::absolute,
                        .positionRight = 10,
                        .positionLeft = static_cast<float>(negZero)},
             50, 20)},
     {},
     {0, 0, 200, 100},
     {{140, 0, 50, 20}, {0, 0, 190, 20}}},
    {"no maximum is applied inside the flex step",
     row(),
     {framed(NodeLayout{.widthMode = FRVN_SIZE_FILL, .flexGrow = 1, .maxWidth = 100}, 50, 20)},
     {},
     {0, 0, 300, 20},
     {{0, 0, 300, 20}}},
    {"display none takes no space and gets no frame",
     row(JustifyContent::start, 10),
     {rigid(50, 20), rigid(60, 20, NodeLayout{.display = Display::none}), rigid(70, 20)},
     {},
     {0, 0, 300, 20},
     {{0}, unplaced, {60}}},
};

void expectBox(const ChildFrame &got, const Box &want, const std::string &where)
{
    ASSERT_EQ(got.placed, want.placed) << where;
    if (!want.placed) {
        return;
    }
    const double wants[] = {want.x, want.y, want.w, want.h};
    const double gots[] = {got.frame.x, got.frame.y, got.frame.width, got.frame.height};
    const char *names[] = {"x", "y", "width", "height"};
    for (int f = 0; f < 4; ++f) {
        if (!std::isnan(wants[f])) {
            EXPECT_NEAR(gots[f], wants[f], 0.001) << where << " " << names[f];
        }
    }
}

TEST(FlexLayout, PlacesEveryCaseOfTheTable)
{
    for (const FlexCase &c : kCases) {
        SCOPED_TRACE(c.name);
        FlexFixture fx;
        fx.container.rules = c.rules;
        for (const Kid &k : c.kids) {
            fx.add(makeChild(k), k.layout);
        }
        fx.build();
        if (c.measure) {
            const MeasureResult m = fx.measure(c.measure->proposal);
            EXPECT_NEAR(m.size.width, c.measure->size.width, 0.001);
            EXPECT_NEAR(m.size.height, c.measure->size.height, 0.001);
            EXPECT_LE(m.stats.maxPerChild, 2u);
        }
        const Placement p = fx.place(c.bounds);
        ASSERT_EQ(p.frames.size(), c.expect.size());
        for (std::size_t i = 0; i < c.expect.size(); ++i) {
            expectBox(p.frames[i], c.expect[i], "child " + std::to_string(i));
        }
        // At most two questions per child in each pass.
        EXPECT_LE(p.stats.maxPerChild, 2u);
        if (p.boundsMeasure) {
            EXPECT_LE(p.boundsMeasure->stats.maxPerChild, 2u);
        }
    }
}

// The parent may probe several proposals before it places; placement must
// use what the children answered for the bounds, not for the last probe.
TEST(FlexLayout, PlacementDoesNotDependOnTheOrderOfProbes)
{
    auto fixture = [] {
        auto fx = std::make_unique<FlexFixture>();
        fx->container.rules = column();
        fx->add(std::make_unique<TextChild>(200, 20));
        fx->add(std::make_unique<TextChild>(200, 20));
        fx->build();
        return fx;
    };
    const Rect bounds{0, 0, 300, 500};
    const Proposal atBounds{300, 500};
    const Proposal narrow{100, 500}; // wraps each text to two lines

    auto fresh = fixture();
    const Placement direct = fresh->place(bounds);
    ASSERT_TRUE(direct.boundsMeasure); // nothing probed: measured at the bounds
    expectBox(direct.frames[0], {0, 0, 200, 20}, "direct");
    expectBox(direct.frames[1], {0, 20, 200, 20}, "direct");

    auto probed = fixture();
    EXPECT_FALSE(probed->measure(atBounds).fromCache);
    EXPECT_FALSE(probed->measure(narrow).fromCache);
    EXPECT_TRUE(probed->measure(atBounds).fromCache);
    const Placement after = probed->place(bounds);
    EXPECT_FALSE(after.boundsMeasure); // the bounds' entry was there
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(after.frames[i].frame, direct.frames[i].frame) << "child " << i;
    }

    // Placement writes nothing to the size cache: a measure at the bounds
    // after a placement that measured them still asks the children.
    EXPECT_FALSE(fresh->measure(atBounds).fromCache);
    EXPECT_TRUE(fresh->measure(atBounds).fromCache);
}

TEST(FlexLayout, SizeCacheKeysProposalsByThousandthsOfAPoint)
{
    FlexFixture fx;
    fx.container.rules = row();
    fx.add(std::make_unique<RigidChild>(Size{50, 20}));
    fx.build();
    auto &child = static_cast<RigidChild &>(*fx.children[0]);

    EXPECT_FALSE(fx.measure({300, std::nullopt}).fromCache);
    EXPECT_EQ(child.calls, 1);
    const MeasureResult same = fx.measure({300.0004, std::nullopt}); // key 300,000
    EXPECT_TRUE(same.fromCache);
    EXPECT_EQ(same.size, (Size{300, 20}));
    EXPECT_EQ(child.calls, 1);
    EXPECT_FALSE(fx.measure({299.9996, std::nullopt}).fromCache); // key 299,999
    EXPECT_EQ(child.calls, 2);

    fx.container.updateCache(fx.cache, fx.children.size());
    EXPECT_FALSE(fx.measure({300, std::nullopt}).fromCache);
    EXPECT_EQ(child.calls, 3);
}

TEST(FlexLayout, ProposalKeyEncodesEveryDouble)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    const struct {
        std::optional<double> in;
        std::optional<int64_t> key;
    } rows[] = {
        {std::nullopt, std::nullopt},
        {kNaN, 0},
        {inf, max},
        {-inf, min},
        {0.0, 0},
        {-0.0009, 0},
        {-1.5, -1500},
        {300.0004, 300000},
        {299.9996, 299999},
        // Finite, but a thousandfold outside the 64-bit range: saturated.
        {1e300, max},
        {-1e300, min},
        {9.3e15, max},
        {-9.3e15, min},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(ProposalKey::encode(r.in), r.key) << (r.in ? std::to_string(*r.in) : "absent");
    }
    EXPECT_NE(ProposalKey::of({0.0, std::nullopt}), ProposalKey::of({std::nullopt, 0.0}));
    EXPECT_EQ(ProposalKeyHash{}(ProposalKey::of({kNaN, 1.0})), ProposalKeyHash{}(ProposalKey::of({0.0, 1.0})));
}

TEST(FlexLayout, InsetIsSetForEverythingButPositiveZero)
{
    EXPECT_FALSE(insetIsSet(0.0));
    EXPECT_TRUE(insetIsSet(-0.0));
    EXPECT_TRUE(insetIsSet(kNaN));
    EXPECT_TRUE(insetIsSet(-3));
    EXPECT_TRUE(insetIsSet(0.001));
}

// A wrapped text that grows re-measures at its new width, so the row's
// height follows the lines it needs there (and the container's measured
// cross size includes margins of every child).
TEST(FlexLayout, GrowersAnswerAgainAtTheirResolvedLength)
{
    FlexFixture fx;
    fx.container.rules = row();
    fx.add(std::make_unique<TextChild>(300, 20), NodeLayout{.marginTop = 4, .marginBottom = 4, .flexGrow = 1});
    fx.add(std::make_unique<RigidChild>(Size{100, 10}));
    fx.build();
    const MeasureResult m = fx.measure({250, std::nullopt});
    // Grower basis 0, free 150: the text gets 150 wide, two lines.
    EXPECT_EQ(m.size, (Size{250, 48}));
    EXPECT_EQ(m.stats.maxPerChild, 2u);
    EXPECT_EQ(m.stats.measurements, 3u);
}

TEST(FlexLayout, ContainerRulesComeFromTheNode)
{
    auto node = [](std::string type, std::optional<NodeLayout> l) {
        return FerroUINode::make(1, std::move(type), std::move(l), std::nullopt, GenericProps{}, 0, 0, {});
    };
    const FlexContainerRules none = containerRulesFor(*node("column", std::nullopt));
    EXPECT_EQ(none.direction, FlexDirection::column);
    EXPECT_EQ(none.justify, JustifyContent::start);
    EXPECT_EQ(none.align, AlignItems::stretch);
    EXPECT_EQ(none.gap, 0);

    const FlexContainerRules laidOut = containerRulesFor(
        *node("box", NodeLayout{.alignItems = 0, .justifyContent = JustifyContent::end, .gap = 6, .flexDirection = 1}));
    EXPECT_TRUE(laidOut.isRow());
    EXPECT_EQ(laidOut.justify, JustifyContent::end);
    EXPECT_EQ(laidOut.align, AlignItems::unset); // the layout's own 0, not the default
    EXPECT_EQ(laidOut.gap, 6);

    // A "row" is a row whatever its direction says.
    EXPECT_TRUE(containerRulesFor(*node("row", NodeLayout{.flexDirection = 0})).isRow());
    EXPECT_TRUE(containerRulesFor(*node("row", std::nullopt)).isRow());
    // Any direction code other than 1 is a column.
    EXPECT_FALSE(containerRulesFor(*node("box", NodeLayout{.flexDirection = 7})).isRow());
}

TEST(FlexLayout, ChildrenWithoutNodesTakeTheDefaults)
{
    // Three views, one node: views 1 and 2 have no rules (no shrink, no grow).
    CacheData cache = makeCache(3, std::vector<NodePtr>{test::nodeWith(NodeLayout{.flexGrow = 2})});
    ASSERT_EQ(cache.childInfos.size(), 3u);
    EXPECT_EQ(cache.childInfos[0].flexGrow, 2);
    EXPECT_EQ(cache.childInfos[0].flexShrink, 1);
    EXPECT_EQ(cache.childInfos[1].flexShrink, 0);
    EXPECT_EQ(cache.childInfos[2].flexBasis, -1);
    EXPECT_EQ(cache.flowIndices, (std::vector<uint32_t>{0, 1, 2}));
}

// Published trees may carry any float: every layout number NaN, infinite or
// huge, in rows and columns, under ordinary and hostile proposals. The layout
// must finish, and what reaches the toolkit must be whole pixels.
TEST(FlexLayout, HostileNumbersFinishAndReachTheToolkitSanitized)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    using Field = float NodeLayout::*;
    const Field fields[] = {
        &NodeLayout::width,         &NodeLayout::height,      &NodeLayout::paddingTop,  &NodeLayout::paddingLeft,
        &NodeLayout::marginTop,     &NodeLayout::marginLeft,  &NodeLayout::marginRight, &NodeLayout::flexGrow,
        &NodeLayout::flexShrink,    &NodeLayout::gap,         &NodeLayout::minWidth,    &NodeLayout::maxWidth,
        &NodeLayout::maxHeight,     &NodeLayout::flexBasis,   &NodeLayout::positionTop, &NodeLayout::positionLeft,
        &NodeLayout::positionRight, &NodeLayout::aspectRatio,
    };
    const float values[] = {static_cast<float>(kNaN), static_cast<float>(inf), static_cast<float>(-inf), 3e38f, -3e38f};
    const Proposal proposals[] = {{}, {300, std::nullopt}, {kNaN, kNaN}, {inf, inf}, {-50, 1e300}};
    const Rect bounds[] = {{0, 0, 300, 200}, {kNaN, inf, kNaN, inf}, {-1e300, 0, 1e300, -5}};
    for (Field field : fields) {
        for (float v : values) {
            for (int direction : {FlexDirection::row, FlexDirection::column}) {
                for (int mode : {FRVN_SIZE_FIXED, FRVN_SIZE_FILL, FRVN_SIZE_PERCENT}) {
                    NodeLayout l{.widthMode = mode, .heightMode = mode, .flexBasisMode = FRVN_BASIS_POINTS};
                    l.*field = v;
                    NodeLayout absolute = l;
                    absolute.positionType = PositionType::absolute;
                    FlexFixture fx;
                    fx.container.rules = {.direction = direction,
                                          .justify = JustifyContent::spaceEvenly,
                                          .align = AlignItems::center,
                                          .gap = l.gap};
                    fx.add(makeChild(framed(l, 40, 20)), l);
                    fx.add(makeChild(framedText(l, 120, 18)), l);
                    fx.add(std::make_unique<TextChild>(80, 18), l);
                    fx.add(makeChild(framed(absolute, 10, 10)), absolute);
                    fx.build();
                    for (const Proposal &p : proposals) {
                        const MeasureResult m = fx.measure(p);
                        EXPECT_LE(m.stats.maxPerChild, 2u);
                        const Size s = sanitizeSize(m.size);
                        EXPECT_TRUE(std::isfinite(s.width) && s.width >= 0 && std::isfinite(s.height) && s.height >= 0);
                    }
                    for (const Rect &b : bounds) {
                        const Placement placed = fx.place(b);
                        EXPECT_LE(placed.stats.maxPerChild, 2u);
                        for (const ChildFrame &f : placed.frames) {
                            const PixelRect px = pixelRect(f.frame);
                            EXPECT_GE(px.width, 0);
                            EXPECT_GE(px.height, 0);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace ferro
