// The renderers' toolkit-free cores from tables: the runs of rich and leaf
// text (inheritance, explicit overrides, transforms, kerning, line height)
// and their Pango attributes, the stack's measure and place, the badge's
// text and look.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "badge_style.h"
#include "flex_stubs.h"
#include "font_resolver.h"
#include "node_tree.h"
#include "stack_layout.h"
#include "text_runs.h"

namespace ferro {
namespace {

using test::node;
using test::RigidChild;

// Makes a text node from loose properties. Without children it can serve as a leaf, and with text
// children as a rich text whose properties the children may inherit.
NodePtr text(uint32_t id, std::vector<GenericProps::Entry> props, NodeList children = {},
             std::optional<NodeStyle> style = std::nullopt)
{
    return node(id, "text", std::nullopt, std::move(children), style, GenericProps(std::move(props)));
}

// A reference to the shared fallback tokens. A test that needs other colours has to change a copy,
// as the badge test does.
const FerroUITokens &tokens() { return FerroUITokens::fallback(); }

TEST(TextRuns, RichRunsInheritAndOverride)
{
    // A red 20 px italic parent, underlined and struck itself only; its
    // children inherit colour, size and italic unless they set their own.
    const NodePtr rich = text(
        1,
        {{"text", std::string("Hello ")},
         {"color", int64_t(0xFFFF0000)},
         {"font_size", 20.0f},
         {"font_style", int64_t(1)},
         {"underline", int64_t(1)},
         {"line_through", int64_t(1)}},
        {text(2, {{"text", std::string("world")}}),
         text(3, {{"text", std::string(" upright")}, {"font_style", int64_t(0)}}),
         node(4, "image", std::nullopt, {text(41, {{"text", std::string("hidden")}})}),
         text(5, {{"text", int64_t(7)}}, {text(51, {{"text", std::string("!")}, {"font_size", 10.0f}})})});
    ASSERT_TRUE(isRichText(*rich));
    // The nodes are walked depth first into one string. The image is skipped together with the
    // text below it, so "hidden" does not appear, while node 5, whose text is a number, adds
    // nothing itself but still has its child visited.
    const ComposedText c = buildComposed(*rich, ColorScheme::light, tokens());
    EXPECT_EQ(c.text, "Hello world upright!");
    struct Want {
        std::string text;
        double size;
        bool italic, underline, strike;
        Argb fg;
    };
    // One entry per run, in text order: nodes 1, 2, 3 and 51. An explicit font_style of 0 turns
    // the inherited italic off, which is not the same as leaving it out, and node 51 replaces the
    // size 20 with its own 10.
    const std::vector<Want> want{
        {"Hello ", 20, true, true, true, 0xFFFF0000u},
        {"world", 20, true, false, false, 0xFFFF0000u},
        {" upright", 20, false, false, false, 0xFFFF0000u},
        {"!", 10, true, false, false, 0xFFFF0000u}, // past an empty (numeric) text node
    };
    ASSERT_EQ(c.runs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const TextRun &r = c.runs[i];
        SCOPED_TRACE(want[i].text);
        // A run's start and end are offsets into the composed string, with the end excluded, so
        // end - start is the length of its text.
        EXPECT_EQ(c.text.substr(r.start, r.end - r.start), want[i].text);
        EXPECT_EQ(r.size, want[i].size);
        EXPECT_EQ(r.italic, want[i].italic);
        EXPECT_EQ(r.underline, want[i].underline);
        EXPECT_EQ(r.strikethrough, want[i].strike);
        EXPECT_EQ(r.foreground, want[i].fg);
    }
}

TEST(TextRuns, ColoursFollowTheScheme)
{
    NodeStyle bg;
    // The style holds its colour as a signed 32-bit number, hence the cast. In the run the same
    // bits come back as the unsigned 0xFF00FF00.
    bg.bgColor = int32_t(0xFF00FF00);
    const NodePtr rich = text(1, {{"text", std::string("a")}, {"dark_color", int64_t(0xFFFFFFFF)}},
                              {text(2, {{"text", std::string("b")}, {"dark_bg_color", int64_t(0xFF0000FF)}}, {}, bg),
                               text(3, {{"text", std::string("c")}, {"color", int64_t(0xFF112233)}})});
    // Expected colours for runs a, b and c. In the dark the inherited dark_color wins even over
    // c's own "color", so all three are white. In the light a has no "color" and falls back to
    // black, which b inherits. Only b has a background, taken from its style in the light and from
    // dark_bg_color in the dark, and 0 means none.
    struct Case {
        ColorScheme scheme;
        std::vector<Argb> fg, bg;
    };
    for (const Case &k : {Case{ColorScheme::light, {0xFF000000u, 0xFF000000u, 0xFF112233u}, {0, 0xFF00FF00u, 0}},
                          Case{ColorScheme::dark, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 0xFF0000FFu, 0}}}) {
        const ComposedText c = buildComposed(*rich, k.scheme, tokens());
        ASSERT_EQ(c.runs.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(c.runs[i].foreground, k.fg[i]) << i;
            EXPECT_EQ(c.runs[i].background, k.bg[i]) << i;
        }
    }
    // A leaf without "color" is opaque black in the dark too.
    const ComposedText leaf = buildLeaf(*text(9, {{"text", std::string("x")}}), ColorScheme::dark, tokens(), 1);
    EXPECT_EQ(leaf.runs.at(0).foreground, 0xFF000000u);
}

TEST(TextRuns, Transforms)
{
    struct Case {
        std::string in;
        int64_t code;
        std::string out;
    };
    // Code 1 is upper case, 2 lower case and 3 capitals at word starts with the rest lowered, so
    // "WORLD" becomes "World". Letters beyond ASCII are changed too, and "2nd" keeps its small n
    // because the word starts with a digit. Code 0 and unknown codes such as 9 leave the text
    // alone.
    for (const Case &k : std::vector<Case>{
             {"hello WORLD", 1, "HELLO WORLD"},
             {"Hello WORLD", 2, "hello world"},
             {"hello WORLD", 3, "Hello World"},
             {"élan VITAL, 2nd", 3, "Élan Vital, 2nd"},
             {"MiXeD", 0, "MiXeD"},
             {"MiXeD", 9, "MiXeD"},
         }) {
        EXPECT_EQ(applyTransform(k.in, k.code), k.out) << k.in << " " << k.code;
    }
    // Inherited by a child run.
    const ComposedText c = buildComposed(*text(1, {{"text", std::string("ab ")}, {"text_transform", int64_t(1)}},
                                               {text(2, {{"text", std::string("cd")}})}),
                                         ColorScheme::light, tokens());
    // The parent's own text and the child's are both changed, though only the parent sets
    // text_transform.
    EXPECT_EQ(c.text, "AB CD");
}

TEST(TextRuns, CodesKerningAndLineHeight)
{
    struct Case {
        int64_t weight;
        PangoWeight want;
    };
    // Samples of the weight codes with both ends of the range: 1 is the thinnest, 7 the heaviest,
    // and 0 as well as the unknown 8 fall back to normal.
    for (const Case &k : std::vector<Case>{{0, PANGO_WEIGHT_NORMAL},
                                           {1, PANGO_WEIGHT_THIN},
                                           {5, PANGO_WEIGHT_SEMIBOLD},
                                           {6, PANGO_WEIGHT_BOLD},
                                           {7, PANGO_WEIGHT_HEAVY},
                                           {8, PANGO_WEIGHT_NORMAL}}) {
        EXPECT_EQ(resolveFontWeight(k.weight), k.want) << k.weight;
    }
    EXPECT_EQ(resolveFontDesign(2), FontDesign::monospaced);
    // A design code outside the known ones falls back to the standard design, as weights fall back
    // to normal.
    EXPECT_EQ(resolveFontDesign(3), FontDesign::standard);

    // 0.05 em at 20 px is 1 px of letter spacing, as a leaf and as a run.
    const NodePtr spaced = text(1, {{"text", std::string("ab")}, {"letter_spacing", 0.05f}, {"font_size", 20.0f}});
    // Compared with a tolerance, because 0.05f is not exactly 0.05 and the product with 20 is
    // slightly off 1.
    EXPECT_NEAR(buildLeaf(*spaced, ColorScheme::light, tokens(), 1).runs.at(0).letterSpacing, 1.0, 1e-6);
    // The parent has no text of its own, so run 0 is the child's. It gets 1 px only if both the
    // spacing and the size are inherited.
    const ComposedText rich = buildComposed(
        *text(1, {{"letter_spacing", 0.05f}, {"font_size", 20.0f}}, {text(2, {{"text", std::string("x")}})}),
        ColorScheme::light, tokens());
    EXPECT_NEAR(rich.runs.at(0).letterSpacing, 1.0, 1e-6);

    // The target line height: px first, else the multiple of the size;
    // one below the font's natural height leaves natural spacing.
    const double natural16 = 16 - FerroUIFontResolver::lineSpacing(16, 0, 16, "");
    // The natural height depends on the fonts installed, so these two checks guard the table
    // below: at size 16 a factor of 0.5 asks for 8, which must be below it, and 1.5 asks for 24,
    // which must be above it.
    ASSERT_GT(natural16, 10);
    ASSERT_LT(natural16, 24);
    struct Line {
        std::vector<GenericProps::Entry> props;
        std::optional<double> want;
    };
    // Without a font_size the size is 16, so 1.5 gives 24. A line_height_px of 30 wins in either
    // order of the properties, also over 3.0, which would give 48. A target of 8, a negative pixel
    // height and no height at all leave the line height unset.
    for (const Line &k : std::vector<Line>{
             {{{"line_height", 1.5f}}, 24.0},
             {{{"line_height", 1.5f}, {"line_height_px", 30.0f}}, 30.0},
             {{{"line_height_px", 30.0f}, {"line_height", 3.0f}}, 30.0},
             {{{"line_height", 0.5f}}, std::nullopt},
             {{{"line_height_px", -5.0f}}, std::nullopt},
             {{}, std::nullopt},
         }) {
        std::vector<GenericProps::Entry> props = k.props;
        props.emplace_back("text", std::string("line"));
        const ComposedText c = buildLeaf(*text(1, props), ColorScheme::light, tokens(), 1);
        EXPECT_EQ(c.lineHeight, k.want);
    }
}

TEST(TextRuns, AttributesAndLimits)
{
    // The parent's text "<b>&amp;" is 8 bytes long and the child's "x" is the ninth, which gives
    // the spans 0 to 8 and 8 to 9 expected below.
    const NodePtr rich = text(1,
                              {{"text", std::string("<b>&amp;")},
                               {"color", int64_t(0xFFFF0000)},
                               {"font_size", 20.0f},
                               {"underline", int64_t(1)},
                               {"max_lines", int64_t(2)},
                               {"text_align", int64_t(5)}},
                              {text(2, {{"text", std::string("x")}, {"font_weight", int64_t(6)}})});
    const ComposedText c = buildComposed(*rich, ColorScheme::light, tokens());
    EXPECT_EQ(c.text, "<b>&amp;x"); // never read as markup
    EXPECT_EQ(c.maxLines, 2);
    // An alignment code of 5 is not a known one and falls back to 0.
    EXPECT_EQ(c.align, 0);
    AttrList attrs = attributesFor(c);
    // Underline over the parent's bytes only; each run's size and weight.
    std::map<PangoAttrType, std::vector<std::pair<unsigned, unsigned>>> spans;
    // Pango returns a new list holding copies of the attributes, so the list and each attribute in
    // it have to be freed after the loop.
    GSList *list = pango_attr_list_get_attributes(attrs.get());
    for (GSList *l = list; l; l = l->next) {
        auto *a = static_cast<PangoAttribute *>(l->data);
        spans[a->klass->type].emplace_back(a->start_index, a->end_index);
        if (a->klass->type == PANGO_ATTR_FONT_DESC) {
            // The cast is valid only because the attribute's type has just been checked. The same
            // holds for the colour below.
            const PangoFontDescription *d = reinterpret_cast<PangoAttrFontDesc *>(a)->desc;
            // Both runs are 20 px. The size is stored in Pango units as an absolute size, so Pango
            // does not scale it by the screen's resolution as it would a size in points.
            EXPECT_EQ(pango_font_description_get_size(d), 20 * PANGO_SCALE);
            EXPECT_TRUE(pango_font_description_get_size_is_absolute(d));
            // The run that starts at byte 0 is the parent's, with no weight set. The other is the
            // child's, whose weight code 6 is bold.
            EXPECT_EQ(pango_font_description_get_weight(d),
                      a->start_index == 0 ? PANGO_WEIGHT_NORMAL : PANGO_WEIGHT_BOLD);
        }
        if (a->klass->type == PANGO_ATTR_FOREGROUND) {
            const PangoColor &col = reinterpret_cast<PangoAttrColor *>(a)->color;
            // Pango keeps 16 bits per colour channel, so the full red 0xFF of the input becomes
            // 0xFFFF and not 0xFF00.
            EXPECT_EQ(col.red, 0xFFFF);
            EXPECT_EQ(col.green, 0);
        }
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    using Spans = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(spans[PANGO_ATTR_UNDERLINE], (Spans{{0, 8}}));
    EXPECT_EQ(spans[PANGO_ATTR_FONT_DESC], (Spans{{0, 8}, {8, 9}}));
    // Looking up a missing type with [] adds an empty list to the map, so this passes exactly when
    // no strikethrough attribute was made.
    EXPECT_TRUE(spans[PANGO_ATTR_STRIKETHROUGH].empty());

    // A leaf's size follows the desktop's text scale; a rich run's does not.
    const NodePtr leaf = text(1, {{"text", std::string("x")}, {"font_size", 20.0f}, {"max_lines", int64_t(-1)}});
    // The last argument is the text scale: 20 px times 1.5 gives 30. A max_lines of -1 comes out
    // as 0.
    const ComposedText scaled = buildLeaf(*leaf, ColorScheme::light, tokens(), 1.5);
    EXPECT_EQ(scaled.runs.at(0).size, 30);
    EXPECT_EQ(scaled.maxLines, 0);
    // A text property that is a number counts as no text, so the leaf has no runs at all.
    EXPECT_TRUE(buildLeaf(*text(1, {{"text", int64_t(5)}}), ColorScheme::light, tokens(), 1).runs.empty());
}

TEST(StackLayout, MeasuresAndPlaces)
{
    // Two children of ideal sizes 100 x 50 and 200 x 80, proposed 300 wide.
    RigidChild a({100, 50}), b({200, 80});
    // The children and the nodes are parallel lists: entry i of one supplies the size and entry i
    // of the other the type and layout.
    std::vector<FlexChild *> kids{&a, &b};
    const NodeList nodes{node(1, "column"), node(2, "column")};
    // The width is proposed, so the stack takes all 300. The height is left open, so it becomes
    // that of the tallest child, 80.
    const Size s = stackSizeThatFits(Proposal{300.0, std::nullopt}, kids, nodes);
    EXPECT_EQ(s, (Size{300, 80}));
    // Each child keeps its ideal size and is centred on its own: (300 - 100) / 2 = 100 and (80 -
    // 50) / 2 = 15 for the first, (300 - 200) / 2 = 50 and 0 for the second. They may overlap.
    const std::vector<Rect> frames = stackPlace(Rect{0, 0, 300, 80}, kids, nodes);
    EXPECT_EQ(frames, (std::vector<Rect>{{100, 15, 100, 50}, {50, 0, 200, 80}}));

    // The offsets are passed in the order top, right, bottom, left, and positionType 1 takes the
    // child out of the centred placement.
    auto absolute = [](float top, float right, float bottom, float left) {
        NodeLayout l;
        l.positionType = 1;
        l.positionTop = top;
        l.positionRight = right;
        l.positionBottom = bottom;
        l.positionLeft = left;
        return l;
    };
    NodeLayout fill;
    fill.widthMode = FRVN_SIZE_FILL;
    struct Case {
        NodeLayout layout;
        Rect want;
    };
    // A 40 x 20 child in a 300 x 200 stack. The right offset counts only while left is 0, giving
    // 300 - 40 - 16 = 244, and the bottom one only while top is 0, giving 200 - 20 - 10 = 170. A
    // child that fills its width takes all 300 and stays centred in height, at (200 - 20) / 2 =
    // 90.
    for (const Case &k : std::vector<Case>{
             {absolute(0, 16, 0, 0), {300 - 40 - 16, 0, 40, 20}},
             {absolute(0, 16, 0, 8), {8, 0, 40, 20}},
             {absolute(0, 0, 10, 0), {0, 200 - 20 - 10, 40, 20}},
             {absolute(5, 0, 10, 0), {0, 5, 40, 20}},
             {fill, {0, 90, 300, 20}},
         }) {
        RigidChild c({40, 20});
        std::vector<FlexChild *> one{&c};
        const NodeList n{node(1, "column", k.layout)};
        EXPECT_EQ(stackPlace(Rect{0, 0, 300, 200}, one, n).at(0), k.want);
    }

    // Scroll views and absolute children do not count for the stack's size.
    RigidChild scroll({500, 500}), abs({400, 400}), plain({30, 10});
    // Only the plain column counts, so the result is its 30 x 10, although the other two are far
    // larger.
    std::vector<FlexChild *> three{&scroll, &abs, &plain};
    const NodeList n3{node(1, "scroll_view"), node(2, "column", absolute(0, 0, 0, 0)), node(3, "column")};
    EXPECT_EQ(stackSizeThatFits(Proposal{}, three, n3), (Size{30, 10}));
    // With nothing left to count the size is 0 x 0, just as for a stack without children.
    std::vector<FlexChild *> onlyScroll{&scroll};
    EXPECT_EQ(stackSizeThatFits(Proposal{}, onlyScroll, NodeList{node(1, "scroll_view")}), (Size{0, 0}));
    EXPECT_EQ(stackSizeThatFits(Proposal{}, {}, {}), (Size{0, 0}));
}

TEST(Badge, TextAndLook)
{
    struct Case {
        std::vector<GenericProps::Entry> props;
        std::string text;
    };
    // A missing count reads as 0, and anything above 99 is shortened to "99+", while a negative
    // count is shown as it is. A label replaces the count altogether, and a fractional count loses
    // its fraction, so 12.9 shows 12.
    for (const Case &k : std::vector<Case>{
             {{}, "0"},
             {{{"count", int64_t(99)}}, "99"},
             {{{"count", int64_t(100)}}, "99+"},
             {{{"count", int64_t(-3)}}, "-3"},
             {{{"count", int64_t(500)}, {"label", std::string("New")}}, "New"},
             {{{"count", 12.9f}}, "12"},
         }) {
        EXPECT_EQ(badgeText(GenericProps(k.props)), k.text);
    }
    // A copy with distinct values, so a result shows which token it came from. The text colour is
    // one step off pure white, so a hard-coded white would not pass.
    FerroUITokens t = tokens();
    t.primary = 0xFF0000AAu;
    t.destructive = 0xFFAA0000u;
    t.onDestructive = 0xFFFFFFFEu;
    struct Look {
        std::vector<GenericProps::Entry> props;
        bool userBg;
        Argb fill;
        BadgeCapsule capsule;
    };
    // The variant is case-sensitive: "Primary" is not recognised and gets the destructive fill.
    // Without a background of its own the badge is filled, except that glass 9 gives the thin
    // material. With one, glass 5 gives a material, and no glass gives no capsule, since the
    // background is drawn already.
    for (const Look &k : std::vector<Look>{
             {{{"variant", std::string("primary")}}, false, 0xFF0000AAu, BadgeCapsule::fill},
             {{{"variant", std::string("Primary")}}, false, 0xFFAA0000u, BadgeCapsule::fill},
             {{{"glass", int64_t(8)}}, false, 0xFFAA0000u, BadgeCapsule::fill},
             {{{"glass", int64_t(2)}}, false, 0xFFAA0000u, BadgeCapsule::fill},
             {{{"glass", int64_t(9)}}, false, 0xFFAA0000u, BadgeCapsule::ultraThinMaterial},
             {{{"glass", int64_t(5)}}, true, 0xFFAA0000u, BadgeCapsule::material},
             {{}, true, 0xFFAA0000u, BadgeCapsule::none},
         }) {
        std::optional<NodeStyle> style;
        if (k.userBg) {
            style = NodeStyle{};
            style->bgColor = int32_t(0xFF123456);
        }
        const BadgeLook look = badgeLook(*node(1, "badge", std::nullopt, {}, style, GenericProps(k.props)), t);
        EXPECT_EQ(look.fill, k.fill);
        EXPECT_EQ(look.capsule, k.capsule);
        // The text colour is checked only where the destructive fill was chosen, as it is the
        // token paired with that fill.
        if (k.fill == 0xFFAA0000u) {
            EXPECT_EQ(look.textColor, 0xFFFFFFFEu);
        }
    }
}

} // namespace
} // namespace ferro
