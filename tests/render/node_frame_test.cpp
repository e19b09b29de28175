// A node's own box from its layout record and the environment, and the
// numbers that may reach the toolkit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "flex_stubs.h"
#include "node_frame.h"
#include "toolkit_boundary.h"

namespace ferro {
namespace {

using test::RigidChild;

// Checks the layout arithmetic of a single node without a window: a layout record and an
// environment are resolved into a NodeFrame, which then either answers a size proposal or is
// placed inside given bounds. A rigid 40 x 20 child stands in for the content, so every other
// number in a result comes from the frame itself. The last tests cover the step after layout,
// where doubles are made finite and in range, then rounded to integer pixel rectangles.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row of the size table. The expected size is the outer one, so it includes padding and
// safe-area insets as well as the frame.
struct FrameCase {
    const char *name;
    // An empty optional is passed on as a null layout pointer, which is a different case from a
    // record with default fields.
    std::optional<NodeLayout> layout;
    LayoutEnvironment env;
    // Each dimension is optional on its own: {300, nullopt} offers a width and leaves the height
    // open, {} leaves both open.
    Proposal proposal;
    Size expect; // the content is 40 x 20 and takes no proposal
};

const LayoutEnvironment phone{};
// Width, height, then the top and bottom safe-area amounts. With 20 high content, top only gives
// 20 + 47 = 67, bottom only 20 + 34 = 54, and both 101.
const LayoutEnvironment notched{390, 844, 47, 34};

// Percentages are taken from the environment's width, not the proposal: 50 % of 390 is 195 even
// when 300 is offered. Insets are subtracted from a proposal before the frame fills it and added
// back afterwards: 100 - 47 leaves 53, and the outer height is 100 again. An aspect ratio takes
// the largest fit: 1.5 in 300 x 100 would need a height of 200 at full width, so the height
// decides and the width becomes 150.
const std::vector<FrameCase> kFrameCases = {
    {"fixed width under a larger proposal",
     NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED},
     phone,
     {300, 50},
     {100, 50}},
    {"fixed width yields to a smaller proposal",
     NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED},
     phone,
     {60, 50},
     {60, 50}},
    {"fixed width without a proposal", NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED}, phone, {}, {100, 20}},
    {"padding lies outside the frame",
     NodeLayout{.width = 100, .widthMode = FRVN_SIZE_FIXED, .paddingRight = 10, .paddingLeft = 10},
     phone,
     {300, std::nullopt},
     {120, 20}},
    {"fill takes the proposal", NodeLayout{.widthMode = FRVN_SIZE_FILL}, phone, {300, std::nullopt}, {300, 20}},
    {"wrap takes the proposal", NodeLayout{.widthMode = FRVN_SIZE_WRAP}, phone, {300, std::nullopt}, {300, 20}},
    {"no layout takes the proposal", std::nullopt, phone, {300, std::nullopt}, {300, 20}},
    {"fill without a proposal is the content", NodeLayout{.widthMode = FRVN_SIZE_FILL}, phone, {}, {40, 20}},
    {"percent of the available width",
     NodeLayout{.width = 50, .widthMode = FRVN_SIZE_PERCENT},
     phone,
     {300, std::nullopt},
     {195, 20}},
    {"percent without a proposal", NodeLayout{.width = 50, .widthMode = FRVN_SIZE_PERCENT}, phone, {}, {195, 20}},
    {"percent of a desktop window",
     NodeLayout{.width = 50, .widthMode = FRVN_SIZE_PERCENT},
     LayoutEnvironment{1000, 700},
     {},
     {500, 20}},
    {"fill capped by maxWidth",
     NodeLayout{.widthMode = FRVN_SIZE_FILL, .maxWidth = 200},
     phone,
     {300, std::nullopt},
     {200, 20}},
    {"minWidth over a smaller proposal",
     NodeLayout{.widthMode = FRVN_SIZE_FILL, .minWidth = 50},
     phone,
     {30, std::nullopt},
     {50, 20}},
    {"fixed 0 is wrap", NodeLayout{.width = 0, .widthMode = FRVN_SIZE_FIXED}, phone, {}, {40, 20}},
    {"fixed negative is wrap",
     NodeLayout{.width = -5, .widthMode = FRVN_SIZE_FIXED},
     phone,
     {300, std::nullopt},
     {300, 20}},
    {"safe area top only", NodeLayout{.safeArea = 2}, notched, {}, {40, 67}},
    {"safe area top and bottom", NodeLayout{.safeArea = 1}, notched, {}, {40, 101}},
    {"safe area bottom only", NodeLayout{.safeArea = 3}, notched, {}, {40, 54}},
    {"no safe area", NodeLayout{.safeArea = 0}, notched, {}, {40, 20}},
    {"no layout: zero safe-area amounts", std::nullopt, notched, {}, {40, 20}},
    {"safe area comes off the proposal",
     NodeLayout{.heightMode = FRVN_SIZE_FILL, .safeArea = 2},
     notched,
     {std::nullopt, 100},
     {40, 100}},
    {"aspect ratio fits inside the proposal", NodeLayout{.aspectRatio = 1.5f}, phone, {300, 300}, {300, 200}},
    {"aspect ratio from the width alone", NodeLayout{.aspectRatio = 1.5f}, phone, {300, std::nullopt}, {300, 200}},
    {"aspect ratio limited by the height", NodeLayout{.aspectRatio = 1.5f}, phone, {300, 100}, {150, 100}},
    {"aspect ratio without a proposal fits the box", NodeLayout{.aspectRatio = 1.0f}, phone, {}, {20, 20}},
    {"aspect ratio 0 is none", NodeLayout{.aspectRatio = 0}, phone, {300, std::nullopt}, {300, 20}},
    {"negative aspect ratio is none", NodeLayout{.aspectRatio = -2}, phone, {300, std::nullopt}, {300, 20}},
    {"NaN aspect ratio is none",
     NodeLayout{.aspectRatio = static_cast<float>(kNaN)},
     phone,
     {300, std::nullopt},
     {300, 20}},
    {"infinite aspect ratio is none",
     NodeLayout{.aspectRatio = static_cast<float>(kInf)},
     phone,
     {300, std::nullopt},
     {300, 20}},
};

TEST(NodeFrame, SizesEveryCaseOfTheTable)
{
    for (const FrameCase &c : kFrameCases) {
        SCOPED_TRACE(c.name);
        RigidChild content({40, 20});
        const NodeFrame frame = resolveNodeFrame(c.layout ? &*c.layout : nullptr, c.env);
        const Size got = nodeSizeThatFits(frame, c.proposal, content);
        EXPECT_NEAR(got.width, c.expect.width, 0.001);
        EXPECT_NEAR(got.height, c.expect.height, 0.001);
    }
}

TEST(NodeFrame, DisplayNoneIsTransparent)
{
    const NodeLayout hidden{.display = Display::none};
    const NodeLayout shown{.display = Display::flex};
    EXPECT_EQ(resolveNodeFrame(&hidden, {}).opacity, 0);
    EXPECT_EQ(resolveNodeFrame(&shown, {}).opacity, 1);
    EXPECT_EQ(resolveNodeFrame(nullptr, {}).opacity, 1);
}

// The content is asked only when its size matters: a fully determined frame
// answers on its own.
TEST(NodeFrame, ContentIsAskedOnlyWhenADimensionNeedsIt)
{
    RigidChild content({40, 20});
    // Both dimensions have to be fixed here; with one left open, the content's size would be
    // needed and the call count would rise.
    const NodeLayout fixed{.width = 100, .widthMode = FRVN_SIZE_FIXED, .height = 30, .heightMode = FRVN_SIZE_FIXED};
    const NodeFrame frame = resolveNodeFrame(&fixed, {});
    EXPECT_EQ(nodeSizeThatFits(frame, {}, content), (Size{100, 30}));
    EXPECT_EQ(nodeSizeThatFits(frame, {500, std::nullopt}, content), (Size{100, 30}));
    EXPECT_EQ(content.calls, 0);
}

TEST(NodeFrame, PlacesFrameInsideSafeAreaAndPaddingAtTheTopLeading)
{
    RigidChild content({40, 20});
    const NodeLayout l{.width = 100,
                       .widthMode = FRVN_SIZE_FIXED,
                       .height = 50,
                       .heightMode = FRVN_SIZE_FIXED,
                       .paddingTop = 10,
                       .paddingRight = 10,
                       .paddingBottom = 10,
                       .paddingLeft = 10,
                       .safeArea = 2};
    // The top inset is 47 and the padding 10, so the frame starts at y = 57. The outer box is 10 +
    // 100 + 10 = 120 wide and 47 + 10 + 50 + 10 = 117 high.
    const NodeBoxes boxes = placeNode(resolveNodeFrame(&l, notched), {0, 0, 300, 400}, content);
    EXPECT_EQ(boxes.frame, (Rect{10, 57, 100, 50}));
    EXPECT_EQ(boxes.content, (Rect{10, 57, 40, 20}));
    // The style's box: the frame with its padding and the safe area above.
    EXPECT_EQ(boxes.box, (Rect{0, 0, 120, 117}));

    // Right to left: the leading padding (paddingLeft) is on the right.
    const NodeLayout sided{.width = 100, .widthMode = FRVN_SIZE_FIXED, .paddingRight = 10, .paddingLeft = 30};
    LayoutEnvironment rtl;
    rtl.rightToLeft = true;
    EXPECT_EQ(placeNode(resolveNodeFrame(&sided, {}), {0, 0, 300, 50}, content).frame.x, 30);
    // Only the paddings swap sides. The box still starts at x = 0 in the 300 wide bounds, and its
    // width stays 10 + 100 + 30 = 140.
    const NodeBoxes mirrored = placeNode(resolveNodeFrame(&sided, rtl), {0, 0, 300, 50}, content);
    EXPECT_EQ(mirrored.frame.x, 10);
    EXPECT_EQ(mirrored.box, (Rect{0, 0, 140, 50}));

    // An aspect ratio keeps its box centred in the bounds.
    const NodeLayout wide{.aspectRatio = 2};
    // Full width 300 at ratio 2 gives a height of 150, and the spare 150 is split evenly, hence y
    // = 75.
    const NodeBoxes centred = placeNode(resolveNodeFrame(&wide, {}), {0, 0, 300, 300}, content);
    EXPECT_EQ(centred.frame, (Rect{0, 75, 300, 150}));
    EXPECT_EQ(centred.box, centred.frame);
}

TEST(ToolkitBoundary, NonFiniteNumbersNeverReachTheToolkit)
{
    EXPECT_EQ(sanitizeRect({kNaN, kInf, -kInf, kNaN}), (Rect{0, 0, 0, 0}));
    // A negative origin is a valid position and is kept, while a negative or infinite extent
    // becomes 0.
    EXPECT_EQ(sanitizeRect({-3, 2, -5, kInf}), (Rect{-3, 2, 0, 0}));
    EXPECT_EQ(sanitizeSize({kNaN, 12}), (Size{0, 12}));
    EXPECT_EQ(sanitizeInsets({kNaN, -1, kInf, 4}), (EdgeInsets{0, 0, 0, 4}));
    // The same input has different fallbacks: NaN and infinity give length 0 but opacity 1, so a
    // bad number leaves the node opaque. Lengths have no upper limit at 12, whereas opacity is
    // clamped to 1.
    const struct {
        double in, radius, opacity;
    } rows[] = {
        {kNaN, 0, 1}, {kInf, 0, 1}, {-kInf, 0, 0}, {-2, 0, 0}, {0.5, 0.5, 0.5}, {12, 12, 1},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(sanitizeLength(r.in), r.radius) << r.in;
        EXPECT_EQ(sanitizeOpacity(r.in), r.opacity) << r.in;
    }
}

TEST(ToolkitBoundary, PixelEdgesAreRoundedNotLengths)
{
    // Three thirds of 100 stay flush and add up to 100.
    const double third = 100.0 / 3;
    // The shared edges 33.33 and 66.67 round to 33 and 67, so the widths are 33, 34 and 33.
    // Rounding each width separately would give 99 in total.
    const PixelRect a = pixelRect({0, 0, third, 10});
    const PixelRect b = pixelRect({third, 0, third, 10});
    const PixelRect c = pixelRect({2 * third, 0, third, 10});
    EXPECT_EQ(a.x + a.width, b.x);
    EXPECT_EQ(b.x + b.width, c.x);
    EXPECT_EQ(c.x + c.width, 100);
    // The right edge 0.4 + 10.2 = 10.6 rounds to 11, so the width is 11. Vertically, 0.6 and 10.8
    // round to 1 and 11, so the same length gives 10.
    EXPECT_EQ(pixelRect({0.4, 0.6, 10.2, 10.2}), (PixelRect{0, 1, 11, 10}));
    // Both vertical edges clamp to INT_MAX, which leaves a height of 0.
    EXPECT_EQ(pixelRect({kNaN, 1e12, kInf, 5}), (PixelRect{0, INT_MAX, 0, 0}));
    // The edges clamp to INT_MIN and INT_MAX, whose distance does not fit in an int, so the width
    // is itself limited to INT_MAX.
    EXPECT_EQ(pixelRect({-1e12, 0, 1e13, 1}), (PixelRect{INT_MIN, 0, INT_MAX, 1}));
}

} // namespace
} // namespace ferro
