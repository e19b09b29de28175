// The display renderers on real widgets under Xvfb: each label's text and
// Pango attributes, the shapes' pixels (rect centre, circle edge, 1 px
// divider), the badge capsule in light and dark, the spinner's tint (also
// under a decimal-comma locale) and the accessibility record.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "accessibility.h"
#include "activity_indicator_renderer.h"
#include "decimal_comma_locale.h"
#include "element_types.h"
#include "renderer_registration.h"
#include "files.h"
#include "main_loop.h"
#include "node_tree.h"
#include "pixels.h"
#include "text_leaf.h"
#include "text_renderer.h"
#include "tree_renderer.h"

namespace ferro {
namespace {

using test::fixedSize;
using test::node;

constexpr int kWidth = 400;
constexpr int kHeight = 600;

NodeStyle fill(uint32_t argb)
{
    NodeStyle s;
    s.bgColor = int32_t(argb);
    return s;
}

class DisplayRenderersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        registerNativeRenderers();
    }

    void SetUp() override
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
    }

    void TearDown() override
    {
        gtk_window_destroy(GTK_WINDOW(window_));
        FerroUITheme::shared().light.set(FerroUITokens::fallback());
        FerroUITheme::shared().dark.set(FerroUITokens::fallback());
    }

    void show(const NodePtr &root)
    {
        renderer_->render(FerroUITree{1, 0, root});
        settle();
    }

    void settle()
    {
        test::spinUntil([&] {
            NodeView *r = renderer_->root();
            return r && gtk_widget_get_width(nodeViewWidget(*r)) == kWidth;
        });
        test::spinFor(std::chrono::milliseconds(50));
    }

    test::Pixels draw() { return test::drawWindow(window_, kWidth, kHeight); }

    // The node widget's box in window pixels.
    graphene_rect_t bounds(uint32_t id)
    {
        graphene_rect_t r{};
        NodeView *v = renderer_->find(id);
        EXPECT_TRUE(v) << id;
        if (v) {
            EXPECT_TRUE(gtk_widget_compute_bounds(nodeViewWidget(*v), window_, &r));
        }
        return r;
    }

    GtkWidget *content(uint32_t id)
    {
        NodeView *v = renderer_->find(id);
        return v ? v->contentWidget() : nullptr;
    }

    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
};

// The label's attributes of one type, as (start, end) spans.
std::vector<std::pair<unsigned, unsigned>> spans(GtkWidget *label, PangoAttrType type)
{
    std::vector<std::pair<unsigned, unsigned>> out;
    PangoAttrList *attrs = textLeafAttributes(label);
    if (!attrs) {
        return out;
    }
    GSList *list = pango_attr_list_get_attributes(attrs);
    for (GSList *l = list; l; l = l->next) {
        auto *a = static_cast<PangoAttribute *>(l->data);
        if (a->klass->type == type) {
            out.emplace_back(a->start_index, a->end_index);
        }
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    return out;
}

// The first foreground colour of the label, as 8-bit r, g, b.
std::array<int, 3> foreground(GtkWidget *label)
{
    std::array<int, 3> out{-1, -1, -1};
    GSList *list = pango_attr_list_get_attributes(textLeafAttributes(label));
    for (GSList *l = list; l; l = l->next) {
        auto *a = static_cast<PangoAttribute *>(l->data);
        if (a->klass->type == PANGO_ATTR_FOREGROUND && out[0] < 0) {
            const PangoColor &c = reinterpret_cast<PangoAttrColor *>(a)->color;
            out = {c.red >> 8, c.green >> 8, c.blue >> 8};
        }
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    return out;
}

TEST_F(DisplayRenderersTest, TextLabelsCarryTheirRuns)
{
    const NodePtr rich = node(
        2, "text", std::nullopt,
        {node(3, "text", std::nullopt, {}, std::nullopt, GenericProps({{"text", std::string(" & <i>child</i>")}}))},
        std::nullopt,
        GenericProps({{"text", std::string("Parent")},
                      {"color", int64_t(0xFFFF0000)},
                      {"dark_color", int64_t(0xFF00FF00)},
                      {"font_size", 20.0f},
                      {"underline", int64_t(1)}}));
    const NodePtr leaf = node(4, "text", std::nullopt, {}, std::nullopt,
                              GenericProps({{"text", std::string("plain")}, {"text_align", int64_t(2)}}));
    const NodePtr empty = node(5, "text", std::nullopt, {}, std::nullopt, GenericProps({{"text", std::string("")}}));
    const NodePtr limited = node(6, "text", std::nullopt, {}, std::nullopt,
                                 GenericProps({{"text", std::string(400, 'w')}, {"max_lines", int64_t(2)}}));
    show(node(1, "column", std::nullopt, {rich, leaf, empty, limited}, fill(0xFFFFFFFF)));

    GtkWidget *label = textLabelOf(content(2));
    ASSERT_TRUE(label);
    EXPECT_STREQ(textLeafText(label), "Parent & <i>child</i>");
    EXPECT_STREQ(pango_layout_get_text(textLeafLayout(label)), "Parent & <i>child</i>") << "drawn as text, not markup";
    using Spans = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(spans(label, PANGO_ATTR_UNDERLINE), (Spans{{0, 6}}));
    EXPECT_EQ(spans(label, PANGO_ATTR_FONT_DESC), (Spans{{0, 6}, {6, 21}}));
    EXPECT_EQ(foreground(label), (std::array<int, 3>{255, 0, 0}));
    // The text takes the column's width and its lines' height.
    const graphene_rect_t r = bounds(2);
    EXPECT_EQ(r.size.width, kWidth);
    EXPECT_GT(r.size.height, 18);

    GtkWidget *plain = textLabelOf(content(4));
    EXPECT_STREQ(textLeafText(plain), "plain");
    EXPECT_FLOAT_EQ(textLeafXAlign(plain), 1.0f);
    EXPECT_EQ(bounds(5).size.height, 0) << "an empty leaf takes no space";
    // Two lines at most, cut at the tail.
    GtkWidget *cut = textLabelOf(content(6));
    EXPECT_EQ(textLeafLines(cut), 2);
    EXPECT_EQ(textLeafEllipsize(cut), PANGO_ELLIPSIZE_END);
    EXPECT_EQ(pango_layout_get_line_count(textLeafLayout(cut)), 2);
    EXPECT_TRUE(pango_layout_is_ellipsized(textLeafLayout(cut)));

    // Dark: the runs are built again with the dark colour before drawing.
    renderer_->setColorScheme(ColorScheme::dark);
    settle();
    draw();
    EXPECT_EQ(foreground(label), (std::array<int, 3>{0, 255, 0}));

    // An update in place: same widget, new text.
    show(node(1, "column", std::nullopt,
              {node(2, "text", std::nullopt, {}, std::nullopt, GenericProps({{"text", std::string("Changed")}})), leaf,
               empty, limited},
              fill(0xFFFFFFFF)));
    EXPECT_EQ(textLabelOf(content(2)), label);
    EXPECT_STREQ(textLeafText(label), "Changed");
    EXPECT_TRUE(spans(label, PANGO_ATTR_UNDERLINE).empty());
}

// A paragraph that wraps takes the height of all its lines: the box after it
// starts below its last line, in a narrow and a wide window, with and
// without a fill width.
TEST_F(DisplayRenderersTest, WrappedTextTakesTheHeightOfItsLines)
{
    std::string words;
    for (int i = 0; i < 60; ++i) {
        words += "wrapping words ";
    }
    NodeLayout fillWidth;
    fillWidth.widthMode = FRVN_SIZE_FILL;
    fillWidth.flexShrink = 1;
    for (int width : {430, 1000}) {
        for (bool fills : {false, true}) {
            gtk_window_destroy(GTK_WINDOW(window_));
            window_ = gtk_window_new();
            gtk_window_set_default_size(GTK_WINDOW(window_), width, kHeight);
            renderer_ = FerroTreeRenderer::create();
            gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
            gtk_window_present(GTK_WINDOW(window_));
            renderer_->render(
                FerroUITree{1, 0,
                            node(1, "column", std::nullopt,
                                 {node(2, "column", std::nullopt,
                                       {node(3, "text", fills ? std::optional(fillWidth) : std::nullopt, {},
                                             std::nullopt, GenericProps({{"text", words}, {"font_size", 16.0f}})),
                                        node(4, "column", fixedSize(0, 20), {}, fill(0xFFFF0000))})},
                                 fill(0xFFFFFFFF))});
            test::spinUntil([&] {
                NodeView *r = renderer_->root();
                return r && gtk_widget_get_width(nodeViewWidget(*r)) == width;
            });
            test::spinFor(std::chrono::milliseconds(50));
            const std::string where = std::to_string(width) + (fills ? " px, fill width" : " px");
            GtkWidget *label = textLabelOf(content(3));
            ASSERT_TRUE(label) << where;
            PangoLayout *layout = textLeafLayout(label);
            const int lines = pango_layout_get_line_count(layout);
            EXPECT_GT(lines, 1) << where;
            int inkW = 0, textH = 0;
            pango_layout_get_pixel_size(layout, &inkW, &textH);
            graphene_rect_t text{}, box{};
            ASSERT_TRUE(gtk_widget_compute_bounds(nodeViewWidget(*renderer_->find(3)), window_, &text));
            ASSERT_TRUE(gtk_widget_compute_bounds(nodeViewWidget(*renderer_->find(4)), window_, &box));
            EXPECT_EQ(text.size.width, width) << where;
            EXPECT_GE(text.size.height, textH) << where << ": " << lines << " lines";
            EXPECT_GE(box.origin.y, text.origin.y + textH) << where << ": the box starts below the last line";
            // Drawn: the box's first row is red, the row above it is not.
            const test::Pixels px = test::drawWindow(window_, width, kHeight);
            const int by = int(box.origin.y);
            EXPECT_GT(px.at(width / 2, by)[0], 200) << where;
            EXPECT_LT(px.at(width / 2, by)[1], 60) << where;
        }
    }
}

// Texts sharing a row at fractional widths (each in a column that shrinks to
// its share): each is placed on whole pixels
// (one a pixel narrower than its share, its neighbour a pixel wider), and
// must still draw its lines inside its own box, none in the box under the row.
TEST_F(DisplayRenderersTest, TextSharingARowDrawsInsideItsBox)
{
    int narrowest = 1000, widest = 0;
    for (int rowWidth = 70; rowWidth <= 100; ++rowWidth) {
        NodeList texts;
        for (uint32_t i = 0; i < 3; ++i) {
            texts.push_back(node(20 + i, "column", test::layout(),
                                 {node(10 + i, "text", std::nullopt, {}, std::nullopt,
                                       GenericProps({{"text", "Item 308"}, {"font_size", 16.0f}}))}));
        }
        show(node(
            1, "column", std::nullopt,
            {node(2, "row", fixedSize(float(rowWidth), 0), std::move(texts)), node(3, "column", fixedSize(kWidth, 20))},
            fill(0xFFFFFFFF)));
        const graphene_rect_t below = bounds(3);
        for (uint32_t i = 0; i < 3; ++i) {
            const std::string where = std::to_string(rowWidth) + " px row, text " + std::to_string(i);
            const graphene_rect_t box = bounds(10 + i);
            // Each text inside its column: rounded where the row put it.
            const graphene_rect_t column = bounds(20 + i);
            EXPECT_GE(box.origin.x, column.origin.x) << where;
            EXPECT_LE(box.origin.x + box.size.width, column.origin.x + column.size.width) << where;
            PangoLayout *layout = textLeafLayout(textLabelOf(content(10 + i)));
            ASSERT_TRUE(layout) << where;
            int w = 0, h = 0;
            pango_layout_get_pixel_size(layout, &w, &h);
            narrowest = std::min(narrowest, int(box.size.width));
            widest = std::max(widest, int(box.size.width));
            EXPECT_LE(h, box.size.height) << where << ": its lines are taller than its box";
            EXPECT_LE(box.origin.y + h, below.origin.y) << where;
        }
        // Drawn: the (empty) box under the row shows no text.
        const test::Pixels px = draw();
        int inked = 0;
        for (int y = int(below.origin.y); y < int(below.origin.y + below.size.height); ++y) {
            for (int x = 0; x < rowWidth; ++x) {
                inked += !test::near(px.at(x, y), 255, 255, 255, 40);
            }
        }
        EXPECT_EQ(inked, 0) << rowWidth << " px row: text drawn in the box below";
    }
    EXPECT_LT(narrowest, 30);
    EXPECT_GT(widest, narrowest);
}

// The desktop's text size changes under a shown screen: the text is built
// again at the new size and the layout follows.
TEST_F(DisplayRenderersTest, TextFollowsTheDesktopTextSize)
{
    GtkSettings *settings = gtk_settings_get_default();
    int dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    show(node(1, "column", std::nullopt,
              {node(2, "text", std::nullopt, {}, std::nullopt, GenericProps({{"text", std::string("Scaled")}})),
               node(3, "rect", fixedSize(100, 20), {}, fill(0xFF000000))},
              fill(0xFFFFFFFF)));
    const float before = bounds(2).size.height;
    const float rectBefore = bounds(3).origin.y;

    g_object_set(settings, "gtk-xft-dpi", 2 * 96 * 1024, nullptr);
    settle();
    const float after = bounds(2).size.height;
    const float rectAfter = bounds(3).origin.y;
    g_object_set(settings, "gtk-xft-dpi", dpi, nullptr);

    EXPECT_GT(after, before * 1.6f) << before << " -> " << after;
    EXPECT_NEAR(rectAfter - rectBefore, after - before, 1.0f) << "the next node moves down with the text";
    settle();
    EXPECT_NEAR(bounds(2).size.height, before, 1.0f) << "back at the old size";
}

TEST_F(DisplayRenderersTest, ShapesDrawTheirPixels)
{
    NodeStyle black;
    black.borderColor = int32_t(0xFF000000);
    show(node(1, "column", std::nullopt,
              {node(2, "rect", fixedSize(100, 40), {}, fill(0xFF2040C0)),
               node(3, "circle", fixedSize(100, 60), {}, fill(0xFFE02020),
                    GenericProps({{"gradient_stops", std::string("#FFFF00,#FFFF00")}})),
               node(4, "divider", fixedSize(0, 0), {}, black), node(5, "column", fixedSize(0, 20)),
               node(6, "horizontal_divider"), node(7, "column", fixedSize(0, 20))},
              fill(0xFFFFFFFF)));
    const test::Pixels px = draw();
    ASSERT_GT(px.width, 0);

    const graphene_rect_t rect = bounds(2);
    EXPECT_TRUE(test::near(px.at(int(rect.origin.x + 50), int(rect.origin.y + 20)), 0x20, 0x40, 0xC0, 12))
        << test::rgb(px.at(int(rect.origin.x + 50), int(rect.origin.y + 20)));

    // A circle of diameter 60 centred in its 100 x 60 frame: its centre in
    // the colour, the frame's corners and the circle's sides in the node's
    // background (a yellow gradient here) behind it.
    const graphene_rect_t c = bounds(3);
    const int cx = int(c.origin.x + 50), cy = int(c.origin.y + 30);
    EXPECT_TRUE(test::near(px.at(cx, cy), 0xE0, 0x20, 0x20, 12)) << test::rgb(px.at(cx, cy));
    EXPECT_TRUE(test::near(px.at(int(c.origin.x + 2), cy), 255, 255, 0, 12)) << "outside the diameter";
    EXPECT_TRUE(test::near(px.at(cx - 27, int(c.origin.y + 4)), 255, 255, 0, 12)) << "beyond the rounded edge";
    // On the edge itself the colour is blended (antialiased): somewhere on
    // the diagonal from the centre out to the frame's corner.
    int blended = 0;
    for (int i = 0; i < 30; ++i) {
        const int g = px.at(cx - i, cy - i)[1];
        blended += g > 0x20 + 8 && g < 255 - 8;
    }
    EXPECT_GE(blended, 1);

    // Dividers: exactly one row, black when asked, else the separator colour.
    const graphene_rect_t d = bounds(4);
    EXPECT_EQ(d.size.height, 1);
    const int dy = int(d.origin.y);
    EXPECT_TRUE(test::near(px.at(200, dy), 0, 0, 0, 12)) << test::rgb(px.at(200, dy));
    EXPECT_TRUE(test::near(px.at(200, dy + 1), 255, 255, 255, 12));
    EXPECT_TRUE(test::near(px.at(200, dy - 1), 255, 255, 255, 12));
    const int hy = int(bounds(6).origin.y);
    const auto sep = px.at(200, hy);
    EXPECT_LT(sep[0], 240) << test::rgb(sep);
    EXPECT_GT(sep[0], 150) << test::rgb(sep);
    EXPECT_TRUE(test::near(px.at(200, hy + 1), 255, 255, 255, 12));
}

// The whole vocabulary has a routine once the start-up registration ran; the
// types a parent or a root host reads draw nothing of their own, yet the node
// modifiers still apply to them (a background on a fixed frame shows), and
// a type no table names falls back to the flex container of its children.
TEST_F(DisplayRenderersTest, EveryElementTypeHasItsRenderer)
{
    std::vector<std::string_view> missing;
    for (const auto *table : {static_cast<const ElementType *>(kRootElementTypes.data()),
                              static_cast<const ElementType *>(kPluginElementTypes.data())}) {
        const std::size_t n = table == kRootElementTypes.data() ? kRootElementTypes.size() : kPluginElementTypes.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (!NodeRendererRegistry::shared().get(table[i].name)) {
                missing.push_back(table[i].name);
            }
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " types without a renderer, first " << missing.front();

    show(node(1, "column", std::nullopt,
              {node(2, "tab", fixedSize(100, 30), {}, fill(0xFFE02020)),
               node(3, "radio", fixedSize(100, 30), {}, fill(0xFF20A020)),
               node(4, "list_section", fixedSize(100, 30), {}, fill(0xFF2040C0)),
               node(5, "side_nav_item", fixedSize(100, 30), {}, fill(0xFF000000)),
               node(6, "divider", fixedSize(100, 0)), node(7, "horizontal_divider", fixedSize(100, 0)),
               node(8, "no_such_type", std::nullopt, {node(9, "rect", fixedSize(100, 30), {}, fill(0xFF808000))})},
              fill(0xFFFFFFFF)));
    const test::Pixels px = draw();
    ASSERT_GT(px.width, 0);
    const std::pair<uint32_t, uint32_t> painted[] = {
        {2, 0xFFE02020}, {3, 0xFF20A020}, {4, 0xFF2040C0}, {5, 0xFF000000}};
    for (const auto &[id, argb] : painted) {
        const graphene_rect_t r = bounds(id);
        EXPECT_EQ(r.size.height, 30) << id;
        EXPECT_EQ(content(id), nullptr) << id << " draws nothing of its own";
        EXPECT_TRUE(test::near(px.at(int(r.origin.x + 50), int(r.origin.y + 15)), argb, 12))
            << id << ": " << test::rgb(px.at(int(r.origin.x + 50), int(r.origin.y + 15)));
    }
    // The two dividers are one renderer: the same kind of widget.
    ASSERT_TRUE(content(6) && content(7));
    EXPECT_EQ(G_OBJECT_TYPE(content(6)), G_OBJECT_TYPE(content(7)));
    // An unknown type lays out its child as a container would.
    const graphene_rect_t child = bounds(9);
    EXPECT_TRUE(test::near(px.at(int(child.origin.x + 50), int(child.origin.y + 15)), 0x80, 0x80, 0x00, 12));
}

TEST_F(DisplayRenderersTest, BadgeCapsuleFollowsTheScheme)
{
    FerroUITokens light = FerroUITokens::fallback(), dark = FerroUITokens::fallback();
    light.destructive = 0xFFD01010u;
    light.onDestructive = 0xFFFFFFFFu;
    dark.destructive = 0xFF10A010u;
    dark.onDestructive = 0xFF000000u;
    FerroUITheme::shared().light.set(light);
    FerroUITheme::shared().dark.set(dark);
    NodeLayout at;
    at.alignItems = 4; // start: the badge keeps its own width
    show(node(1, "column", at,
              {node(2, "badge", std::nullopt, {}, std::nullopt, GenericProps({{"count", int64_t(100)}}))},
              fill(0xFFFFFFFF)));
    const graphene_rect_t b = bounds(2);
    EXPECT_GT(b.size.width, b.size.height) << "a capsule around \"99+\"";
    const int y = int(b.origin.y + b.size.height / 2);
    struct Case {
        ColorScheme scheme;
        int r, g, blue;
    };
    for (const Case &k : {Case{ColorScheme::light, 0xD0, 0x10, 0x10}, Case{ColorScheme::dark, 0x10, 0xA0, 0x10}}) {
        renderer_->setColorScheme(k.scheme);
        settle();
        const test::Pixels px = draw();
        EXPECT_TRUE(test::near(px.at(int(b.origin.x + 3), y), k.r, k.g, k.blue, 12))
            << test::rgb(px.at(int(b.origin.x + 3), y));
        EXPECT_TRUE(test::near(px.at(int(b.origin.x), int(b.origin.y)), 255, 255, 255, 12)) << "a rounded corner";
    }
}

TEST_F(DisplayRenderersTest, SpinnerTintAndLabelUnderADecimalCommaLocale)
{
    const std::filesystem::path dir = test::sandboxRemovedAtExit("ferro-locale");
    ASSERT_TRUE(test::useDecimalCommaLocale(dir)) << "localedef (package locales) builds de_DE.UTF-8";
    show(node(1, "column", std::nullopt,
              {node(2, "activity_indicator", std::nullopt, {}, std::nullopt,
                    GenericProps({{"color", int64_t(0x80FF0000)},
                                  {"size", std::string("lg")},
                                  {"a11y_label", std::string("Loading")}})),
               node(3, "activity_indicator")},
              fill(0xFFFFFFFF)));
    std::setlocale(LC_NUMERIC, "C");
    GtkWidget *spinner = spinnerOf(content(2));
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(spinner), &color);
    EXPECT_NEAR(color.red, 1.0, 0.01);
    EXPECT_NEAR(color.green, 0.0, 0.01);
    EXPECT_NEAR(color.alpha, 128 / 255.0, 0.01);
    EXPECT_EQ(a11yRecordOf(content(2)).label, "Loading");
    EXPECT_FALSE(a11yRecordOf(content(3)).label);
    // The scale is a drawing transform: both take the same layout size.
    EXPECT_EQ(bounds(2).size.height, bounds(3).size.height);
    // Without a colour: the theme's primary.
    gtk_style_context_get_color(gtk_widget_get_style_context(spinnerOf(content(3))), &color);
    const Argb primary = FerroUITheme::shared().light.get().primary;
    EXPECT_NEAR(color.red, ((primary >> 16) & 0xFF) / 255.0, 0.01);
    EXPECT_NEAR(color.blue, (primary & 0xFF) / 255.0, 0.01);

    // A label set, then cleared: the record follows.
    show(node(1, "column", std::nullopt,
              {node(2, "activity_indicator", std::nullopt, {}, std::nullopt,
                    GenericProps({{"a11y_label", std::string(" ")}})),
               node(3, "activity_indicator")},
              fill(0xFFFFFFFF)));
    EXPECT_EQ(a11yRecordOf(content(2)).label, " ");
    show(node(1, "column", std::nullopt, {node(2, "activity_indicator"), node(3, "activity_indicator")},
              fill(0xFFFFFFFF)));
    EXPECT_FALSE(a11yRecordOf(content(2)).label);
}

} // namespace
} // namespace ferro
