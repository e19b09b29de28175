// Style resolution: light/dark choice, gradient, radii, border, shadow and
// the number rules, from tables of node styles and props.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "style_resolution.h"

namespace ferro {
namespace {

// Runs small tables of node styles and props through resolveStyle and checks the plain values that
// come back, with no window or pixels involved. styleWith builds the input style, the row's props
// and colour scheme override or extend it, and the node size bounds the corner radii. expectColor
// compares colours channel by channel, while colorFromARGB supplies expected values where exact
// equality is enough. The rows lean on awkward input: NaN, infinity, negative numbers, missing
// partners and misspelt colours, which have to fall back to a neutral value instead of reaching
// the painter.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The defaults are neutral: no radius, border or elevation, and full opacity, so a row sets just
// what it tests. Arguments are positional numbers that convert into one another, so a swapped pair
// still compiles; styleWith(0, 0, 0, 0, 1, 8) means opacity 1 and elevation 8.
NodeStyle styleWith(int64_t bg, float radius = 0, float borderWidth = 0, int64_t borderColor = 0, float opacity = 1,
                    float elevation = 0)
{
    NodeStyle s;
    s.bgColor = bg;
    s.borderRadius = radius;
    s.borderWidth = borderWidth;
    s.borderColor = borderColor;
    s.opacity = opacity;
    s.elevation = elevation;
    return s;
}

// One channel step is 1/255, about 0.0039, so a tolerance of 1e-9 absorbs rounding in the division
// but still catches a channel that is off by one. The text in where names the table row when a
// check fails inside a loop.
void expectColor(const Rgba &c, double r, double g, double b, double a, const std::string &where)
{
    EXPECT_NEAR(c.red, r, 1e-9) << where;
    EXPECT_NEAR(c.green, g, 1e-9) << where;
    EXPECT_NEAR(c.blue, b, 1e-9) << where;
    EXPECT_NEAR(c.alpha, a, 1e-9) << where;
}

TEST(StyleResolution, ArgbConversionTakesLow32Bits)
{
    // -16777216 is 0xFFFFFFFFFF000000 as 64 bits; its low half, 0xFF000000, is opaque black.
    // Colours that arrive as negative signed numbers therefore need no special case.
    expectColor(colorFromARGB(-16777216), 0, 0, 0, 1, "sign-extended black");
    // The two conversions part ways here: for alpha 0, colorFromARGB clears the colour channels
    // too, while argb keeps red at 1 under alpha 0. Swapping one for the other would change
    // equality with Rgba{}.
    expectColor(colorFromARGB(0x00FF0000), 0, 0, 0, 0, "alpha 0 is transparent");
    expectColor(argb(0x00FF0000), 1, 0, 0, 0, "argb keeps the channels");
    expectColor(colorFromARGB(0x80336699), 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0x80 / 255.0, "channels");
    // Bit 32 is dropped, leaving 0xFF00FF00, opaque green.
    expectColor(colorFromARGB(0x1FF00FF00LL), 0, 1, 0, 1, "bits above 32 ignored");
}

TEST(StyleResolution, NothingGivesNothing)
{
    // With neither style nor props, the result must equal the neutral values even in the dark
    // scheme. Opacity is the exception to zero: it rests at 1, since 0 would hide the node.
    const ResolvedStyle r = resolveStyle(std::nullopt, GenericProps{}, "column", ColorScheme::dark, {100, 50});
    EXPECT_EQ(r.background, Rgba{});
    EXPECT_FALSE(r.hasGradient());
    EXPECT_FALSE(r.hasClip());
    EXPECT_FALSE(r.hasBorder());
    EXPECT_FALSE(r.hasShadow());
    EXPECT_FALSE(r.hasGlow());
    EXPECT_EQ(r.blurRadius, 0);
    EXPECT_EQ(r.glassFlags, 0);
    EXPECT_FALSE(r.hasGlass());
    EXPECT_EQ(r.opacity, 1);
}

TEST(StyleResolution, GlassBitsReadOnceForEveryReader)
{
    // Bit 1 enables, 8 picks the clear variant, 4 is interactive; 2 means
    // nothing, and nothing counts without 1.
    const struct {
        // A value of -1 has every bit set, so it reads as enabled, interactive and clear at once.
        // Rows 4 and 8 show that the other two flags are still decoded without bit 1; it is
        // hasGlass that then stays false.
        int64_t bits;
        bool enabled, interactive, clear;
    } rows[] = {{0, false, false, false}, {1, true, false, false}, {2, false, false, false},
                {4, false, true, false},  {8, false, false, true}, {5, true, true, false},
                {9, true, false, true},   {13, true, true, true},  {-1, true, true, true}};
    // Taken from the shared theme, not written as a constant, so the expected fill follows the
    // theme's current surface. The scheme must match the one given to resolveStyle below.
    const uint32_t surface = FerroUITheme::shared().resolve(ColorScheme::dark).surface;
    for (const auto &row : rows) {
        const GlassFlags g = GlassFlags::of(row.bits);
        EXPECT_EQ(g, (GlassFlags{row.enabled, row.interactive, row.clear})) << row.bits;
        const ResolvedStyle r = resolveStyle(std::nullopt, GenericProps({{"glass", row.bits}}), "column",
                                             ColorScheme::dark, {100, 50});
        EXPECT_EQ(r.hasGlass(), row.enabled) << row.bits;
        if (row.enabled) {
            // The fill takes the surface's colour channels but replaces its alpha: 0x66 is
            // 102/255, exactly 0.4, for clear, and 0xB3 is 179/255, about 0.702, for regular
            // glass.
            expectColor(r.glassFill, ((surface >> 16) & 0xFF) / 255.0, ((surface >> 8) & 0xFF) / 255.0,
                        (surface & 0xFF) / 255.0, row.clear ? 0x66 / 255.0 : 0xB3 / 255.0, "glass fill");
        }
    }
}

TEST(StyleResolution, BackgroundAndBorderApplyToEveryType)
{
    // Type names must not filter these two properties: the shapes that draw something of their
    // own, circle and line, get the same background and border as a column.
    NodeStyle s = styleWith(0xFFFF0000, 0, 4, 0xFF00FF00);
    for (const char *type : {"circle", "line", "rect", "column", "text"}) {
        const ResolvedStyle r = resolveStyle(s, GenericProps{}, type, ColorScheme::light, {100, 50});
        expectColor(r.background, 1, 0, 0, 1, type);
        EXPECT_TRUE(r.hasBorder()) << type;
        EXPECT_DOUBLE_EQ(r.borderWidth, 4) << type;
    }
}

TEST(StyleResolution, DarkVariantsAndOpacity)
{
    // The base style in the loop is red, with a 2 wide 0xFF111111 border and opacity 0.5, so an
    // expected value equal to one of these means the override was not taken. A dark colour of 0
    // and a negative dark opacity count as unset. When an animation or shared value drives
    // opacity, the result is 1, not 0.5, which keeps the static opacity from being applied on top;
    // this also beats dark_opacity.
    const struct {
        const char *name;
        ColorScheme scheme;
        std::vector<GenericProps::Entry> props;
        int64_t expectBg;
        int64_t expectBorder;
        double expectOpacity;
    } rows[] = {
        {"light ignores dark keys",
         ColorScheme::light,
         {{"dark_bg_color", int64_t(0xFF00FF00)}, {"dark_border_color", int64_t(0xFF0000FF)}, {"dark_opacity", 0.25f}},
         0xFFFF0000,
         0xFF111111,
         0.5},
        {"dark takes dark keys",
         ColorScheme::dark,
         {{"dark_bg_color", int64_t(0xFF00FF00)}, {"dark_border_color", int64_t(0xFF0000FF)}, {"dark_opacity", 0.25f}},
         0xFF00FF00,
         0xFF0000FF,
         0.25},
        {"dark without keys", ColorScheme::dark, {}, 0xFFFF0000, 0xFF111111, 0.5},
        {"dark zero colour text falls back",
         ColorScheme::dark,
         {{"dark_bg_color", std::string("#00000000")}, {"dark_opacity", -1.0f}},
         0xFFFF0000,
         0xFF111111,
         0.5},
        {"dark colour as hex text",
         ColorScheme::dark,
         {{"dark_bg_color", std::string("#0000FF")}},
         0xFF0000FF,
         0xFF111111,
         0.5},
        {"animation owns opacity", ColorScheme::light, {{"animate-loop", true}}, 0xFFFF0000, 0xFF111111, 1},
        {"shared value owns opacity",
         ColorScheme::dark,
         {{"opacity_sv", std::string("x")}, {"dark_opacity", 0.3f}},
         0xFFFF0000,
         0xFF111111,
         1},
        {"animate-duration owns opacity",
         ColorScheme::light,
         {{"animate-duration", 200.0f}},
         0xFFFF0000,
         0xFF111111,
         1},
    };
    for (const auto &row : rows) {
        const ResolvedStyle r = resolveStyle(styleWith(0xFFFF0000, 0, 2, 0xFF111111, 0.5f), GenericProps(row.props),
                                             "column", row.scheme, {100, 50});
        // Exact equality works because both sides come from the same conversion of the same
        // integer.
        EXPECT_EQ(r.background, colorFromARGB(row.expectBg)) << row.name;
        EXPECT_EQ(r.borderColor, colorFromARGB(row.expectBorder)) << row.name;
        EXPECT_DOUBLE_EQ(r.opacity, row.expectOpacity) << row.name;
    }
}

TEST(StyleResolution, GradientStopsAndAxis)
{
    // The expected points lie half the axis before and after the centre of the unit square.
    // Without usable values the axis is (0, 1), giving (0.5, 0) to (0.5, 1), top to bottom; an
    // axis of (1, 0) gives (0, 0.5) to (1, 0.5). An unreadable colour such as a name still counts
    // as a stop, in black, whereas an empty piece does not count.
    const struct {
        const char *name;
        std::vector<GenericProps::Entry> props;
        std::vector<int64_t> stops;
        UnitPoint start;
        UnitPoint end;
    } rows[] = {
        {"one colour is no gradient", {{"gradient_stops", std::string("#FF0000")}}, {}, {}, {}},
        {"empty piece dropped",
         {{"gradient_stops", std::string("#FF0000,,#0000FF")}},
         {0xFFFF0000, 0xFF0000FF},
         {0.5, 0},
         {0.5, 1}},
        {"space after comma",
         {{"gradient_stops", std::string("#FF0000, #0000FF")}},
         {0xFFFF0000, 0xFF0000FF},
         {0.5, 0},
         {0.5, 1}},
        {"name becomes black",
         {{"gradient_stops", std::string("blue,#00FF00")}},
         {0xFF000000, 0xFF00FF00},
         {0.5, 0},
         {0.5, 1}},
        {"left to right",
         {{"gradient_stops", std::string("#FF0000,#00FF00,#0000FF")}, {"gradient_dx", 1.0f}, {"gradient_dy", 0.0f}},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
         {0, 0.5},
         {1, 0.5}},
        {"non-finite axis takes defaults",
         {{"gradient_stops", std::string("#FF0000,#0000FF")}, {"gradient_dx", kNaN}, {"gradient_dy", kInf}},
         {0xFFFF0000, 0xFF0000FF},
         {0.5, 0},
         {0.5, 1}},
    };
    for (const auto &row : rows) {
        const ResolvedStyle r = resolveStyle(styleWith(0xFF123456), GenericProps(row.props), "column",
                                             ColorScheme::light, {10, 10});
        // The size must stop the test on a mismatch, because the loop below indexes the resolved
        // stops by the expected count.
        ASSERT_EQ(r.gradientStops.size(), row.stops.size()) << row.name;
        for (std::size_t i = 0; i < row.stops.size(); ++i) {
            EXPECT_EQ(r.gradientStops[i], colorFromARGB(row.stops[i])) << row.name << " stop " << i;
        }
        // The gradient does not replace the background in the result; both are kept, and choosing
        // between them is left to whoever draws.
        EXPECT_EQ(r.background, colorFromARGB(0xFF123456)) << row.name;
        if (r.hasGradient()) {
            EXPECT_EQ(r.gradientStart, row.start) << row.name;
            EXPECT_EQ(r.gradientEnd, row.end) << row.name;
        }
    }
}

TEST(StyleResolution, RadiiClampedCapsuleAndPerCorner)
{
    // The limit is half the shorter side: 40 on 100 x 50 becomes 25, and 9999 on 100 x 30 becomes
    // 15. Reaching the limit alone does not make a capsule, as the 25 row shows. Corners are
    // listed top left, top right, bottom left, bottom right, so radius_bl 100 ends as 25 in third
    // place and a NaN radius_br as 0 in fourth. A NaN side leaves no limit to clamp to, so the
    // radii are zero.
    const struct {
        const char *name;
        float radius;
        std::vector<GenericProps::Entry> props;
        Size size;
        CornerRadii expect;
        bool capsule;
    } rows[] = {
        {"uniform", 12, {}, {100, 50}, {12, 12, 12, 12}, false},
        {"clamped to half the short side", 40, {}, {100, 50}, {25, 25, 25, 25}, false},
        {"capsule", 9999, {}, {100, 30}, {15, 15, 15, 15}, true},
        {"NaN radius", kNaN, {}, {100, 50}, {}, false},
        {"infinite radius", kInf, {}, {100, 50}, {}, false},
        {"negative radius", -5, {}, {100, 50}, {}, false},
        {"radius_tr alone ignored", 6, {{"radius_tr", 12.0f}}, {100, 50}, {6, 6, 6, 6}, false},
        {"per corner replaces uniform",
         6,
         {{"radius_tl", 4.0f}, {"radius_tr", 8.0f}, {"radius_bl", 100.0f}, {"radius_br", kNaN}},
         {100, 50},
         {4, 8, 25, 0},
         false},
        {"NaN size", 12, {}, {kNaN, 50}, {}, false},
    };
    for (const auto &row : rows) {
        const ResolvedStyle r = resolveStyle(styleWith(0xFF000000, row.radius), GenericProps(row.props), "column",
                                             ColorScheme::light, row.size);
        EXPECT_EQ(r.radii, row.expect) << row.name;
        EXPECT_EQ(r.capsule, row.capsule) << row.name;
    }
}

TEST(StyleResolution, BorderShadowGlowBlurGlass)
{
    // Elevation gives the blur radius directly and half of it as the downward offset: 8 becomes
    // radius 8 and offset 4. Negative or non-finite numbers turn an effect off, but a NaN opacity
    // becomes 1 so that the node stays visible. A border needs a usable width, not just a colour.
    // For a button the glass bits are withheld from the result, leaving 0 where a column gets 1.
    const struct {
        const char *name;
        NodeStyle style;
        std::vector<GenericProps::Entry> props;
        const char *type;
        bool border;
        double shadowRadius;
        double shadowDy;
        bool glow;
        double blur;
        int64_t glass;
        double opacity;
    } rows[] = {
        {"elevation 8", styleWith(0, 0, 0, 0, 1, 8), {}, "column", false, 8, 4, false, 0, 0, 1},
        {"negative elevation", styleWith(0, 0, 0, 0, 1, -3), {}, "column", false, 0, 0, false, 0, 0, 1},
        {"NaN elevation and opacity", styleWith(0, 0, 0, 0, kNaN, kNaN), {}, "column", false, 0, 0, false, 0, 0, 1},
        {"border colour without width", styleWith(0, 0, 0, 0xFF00FF00), {}, "column", false, 0, 0, false, 0, 0, 1},
        {"border", styleWith(0, 0, 3, 0xFF00FF00), {}, "column", true, 0, 0, false, 0, 0, 1},
        {"infinite border width", styleWith(0, 0, kInf, 0xFF00FF00), {}, "column", false, 0, 0, false, 0, 0, 1},
        {"opacity above 1 clamped", styleWith(0, 0, 0, 0, 7), {}, "column", false, 0, 0, false, 0, 0, 1},
        {"glow and blur",
         styleWith(0),
         {{"glow_color", int64_t(0xFFFF00FF)}, {"glow_radius", 6.0f}, {"glow_opacity", 0.5f}, {"blur", 3.0f}},
         "column",
         false,
         0,
         0,
         true,
         3,
         0,
         1},
        {"non-finite glow and blur",
         styleWith(0),
         {{"glow_color", int64_t(0xFFFF00FF)}, {"glow_radius", kInf}, {"glow_opacity", kNaN}, {"blur", kNaN}},
         "column",
         false,
         0,
         0,
         false,
         0,
         0,
         1},
        {"glass on column", styleWith(0), {{"glass", int64_t(1)}}, "column", false, 0, 0, false, 0, 1, 1},
        {"glass on button left to it", styleWith(0), {{"glass", int64_t(1)}}, "button", false, 0, 0, false, 0, 0, 1},
    };
    for (const auto &row : rows) {
        const ResolvedStyle r = resolveStyle(row.style, GenericProps(row.props), row.type, ColorScheme::light,
                                             {100, 50});
        EXPECT_EQ(r.hasBorder(), row.border) << row.name;
        EXPECT_DOUBLE_EQ(r.shadowRadius, row.shadowRadius) << row.name;
        EXPECT_DOUBLE_EQ(r.shadowDy, row.shadowDy) << row.name;
        EXPECT_EQ(r.hasShadow(), row.shadowRadius > 0) << row.name;
        // The colour is checked only when a shadow exists; it is black at a quarter opacity.
        if (r.hasShadow()) {
            expectColor(r.shadowColor, 0, 0, 0, 0.25, row.name);
        }
        EXPECT_EQ(r.hasGlow(), row.glow) << row.name;
        EXPECT_DOUBLE_EQ(r.blurRadius, row.blur) << row.name;
        EXPECT_EQ(r.glassFlags, row.glass) << row.name;
        EXPECT_DOUBLE_EQ(r.opacity, row.opacity) << row.name;
        // The flags above can be right while a NaN or infinity still sits in a field, so the
        // numbers themselves must be finite, including in rows where the effect is off.
        EXPECT_TRUE(std::isfinite(r.borderWidth) && std::isfinite(r.glowRadius) && std::isfinite(r.glowOpacity))
            << row.name;
    }
}

} // namespace
} // namespace ferro
