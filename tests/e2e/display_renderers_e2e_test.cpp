// The display renderers end to end: a native screen of the real example app
// (routes/test.php, "_test/native/display") publishes text, containers,
// shapes with their styles, glass and a glow, badges and a spinner from
// PHP; the checks go by node id on the drawn window (labels' text and Pango
// attributes, bounds, pixels), and a press through XTest has PHP republish
// new texts into the same labels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "accessibility.h"
#include "activity_indicator_renderer.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "text_leaf.h"
#include "text_renderer.h"
#include "theme_tokens.h"
#include "tree_renderer.h"

namespace ferro {
namespace {

using test::NativeHarness;
using test::near;
using test::rgb;
using test::WidgetBounds;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

GtkWidget *label(uint32_t id)
{
    NodeView *v = harness().view(id);
    return v ? textLabelOf(v->contentWidget()) : nullptr;
}

struct Attr {
    PangoAttrType type;
    unsigned start, end;
    int value; // size in Pango units, red channel (16 bit), or the underline kind
    bool operator==(const Attr &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Attr &a)
{
    return o << "{" << a.type << " " << a.start << "-" << a.end << " " << a.value << "}";
}

// The label's font sizes, foregrounds and underlines.
std::vector<Attr> attrs(GtkWidget *l)
{
    std::vector<Attr> out;
    GSList *list = pango_attr_list_get_attributes(textLeafAttributes(l));
    for (GSList *i = list; i; i = i->next) {
        auto *a = static_cast<PangoAttribute *>(i->data);
        switch (a->klass->type) {
        case PANGO_ATTR_FONT_DESC:
            out.push_back({a->klass->type, a->start_index, a->end_index,
                           pango_font_description_get_size(reinterpret_cast<PangoAttrFontDesc *>(a)->desc)});
            break;
        case PANGO_ATTR_FOREGROUND:
            out.push_back(
                {a->klass->type, a->start_index, a->end_index, reinterpret_cast<PangoAttrColor *>(a)->color.red});
            break;
        case PANGO_ATTR_UNDERLINE:
            out.push_back({a->klass->type, a->start_index, a->end_index, reinterpret_cast<PangoAttrInt *>(a)->value});
            break;
        default:
            break;
        }
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    return out;
}

TEST(DisplayRenderers, PublishedFromPhpAndDrawn)
{
    NativeHarness &h = harness();
    h.open("/_test/native/display");
    ASSERT_TRUE(h.waitForScreen(1)) << "no display screen";

    // Rich text: the parent's run red at 20 px and underlined, the child's
    // run inheriting colour and size but not the underline; PHP's "<b>&"
    // stays text.
    GtkWidget *rich = label(10);
    ASSERT_TRUE(rich);
    EXPECT_STREQ(textLeafText(rich), "Red <b>& child");
    const std::vector<Attr> want{{PANGO_ATTR_FONT_DESC, 0, 9, 20 * PANGO_SCALE},
                                 {PANGO_ATTR_FOREGROUND, 0, 9, 0xFFFF},
                                 {PANGO_ATTR_UNDERLINE, 0, 9, PANGO_UNDERLINE_SINGLE},
                                 {PANGO_ATTR_FONT_DESC, 9, 14, 20 * PANGO_SCALE},
                                 {PANGO_ATTR_FOREGROUND, 9, 14, 0xFFFF}};
    EXPECT_EQ(attrs(rich), want);

    // Containers: a row with its gap, a column with its gap, the stack's
    // absolute child 16 px from its right and a centred one.
    struct Case {
        uint32_t id;
        WidgetBounds bounds;
        const char *why;
    };
    const int rowY = h.bounds(20)->y;
    const WidgetBounds stack = *h.bounds(40);
    EXPECT_EQ(stack.width, NativeHarness::kWidth);
    const int colY = h.bounds(30)->y;
    for (const Case &k :
         {Case{21, {0, rowY, 40, 30}, "the row's first child"}, Case{22, {50, rowY, 40, 30}, "after a gap of 10"},
          Case{31, {0, colY, 400, 10}, "the column stretches its children"},
          Case{32, {0, colY + 14, 400, 10}, "after a gap of 4"},
          Case{41, {400 - 16 - 30, stack.y, 30, 20}, "absolute, 16 px from the right, at the top"},
          Case{42, {190, stack.y + 20, 20, 20}, "centred in the stack"}}) {
        EXPECT_EQ(h.bounds(k.id), k.bounds) << k.id << ": " << k.why;
    }

    const test::Pixels px = h.draw();
    ASSERT_GT(px.width, 0);
    // The divider: one black row across.
    const WidgetBounds divider = *h.bounds(50);
    EXPECT_EQ(divider.height, 1);
    EXPECT_TRUE(near(px.at(200, divider.y), 0xFF000000u)) << rgb(px.at(200, divider.y));
    EXPECT_TRUE(near(px.at(200, divider.y + 1), 0xFFFFFFFFu)) << rgb(px.at(200, divider.y + 1));
    // The rect's centre.
    const WidgetBounds rect = *h.bounds(60);
    EXPECT_TRUE(near(px.at(rect.centreX(), rect.centreY()), 0xFF2040C0u)) << rgb(px.at(rect.centreX(), rect.centreY()));
    // The circle: its centre red, its frame's corner in the node's
    // background behind it (a yellow gradient), blended on its edge.
    const WidgetBounds circle = *h.bounds(70);
    const int cx = circle.centreX(), cy = circle.centreY();
    EXPECT_TRUE(near(px.at(cx, cy), 0xFFE02020u)) << rgb(px.at(cx, cy));
    EXPECT_TRUE(near(px.at(circle.x + 1, circle.y + 1), 0xFFFFFF00u)) << rgb(px.at(circle.x + 1, circle.y + 1));
    int blended = 0;
    for (int i = 0; i < 30; ++i) {
        const int g = px.at(cx - i, cy - i)[1];
        blended += g > 0x20 + 8 && g < 255 - 8;
    }
    EXPECT_GE(blended, 1) << "an antialiased edge";
    // The line: stroked 4 px thick about its frame's top edge (half of it
    // in the margin above the frame, where the line alone draws), 100 px
    // long from the left, whatever its frame's width; and, as on every
    // node, its style's border of width 4 inside its 400 x 10 frame.
    const WidgetBounds line = *h.bounds(80);
    EXPECT_EQ(line.width, 400);
    for (int x : {line.x + 2, line.x + 50, line.x + 97}) {
        for (int y = line.y - 2; y < line.y + 2; ++y) {
            EXPECT_TRUE(near(px.at(x, y), 0xFF000000u)) << x << "," << y << " " << rgb(px.at(x, y));
        }
        EXPECT_TRUE(near(px.at(x, line.y - 3), 0xFFFFFFFFu)) << x << ": 4 px, no more " << rgb(px.at(x, line.y - 3));
    }
    for (int y : {line.y - 2, line.y - 1}) {
        EXPECT_TRUE(near(px.at(line.x + 103, y), 0xFFFFFFFFu)) << "100 px long " << rgb(px.at(line.x + 103, y));
        EXPECT_TRUE(near(px.at(line.x + 150, y), 0xFFFFFFFFu)) << rgb(px.at(line.x + 150, y));
    }
    const struct {
        int x, y;
        uint32_t colour;
        const char *what;
    } border[] = {{line.x + 150, line.y + 2, 0xFF000000u, "the border's top past the stroke"},
                  {line.x + 200, line.y + 8, 0xFF000000u, "the border's bottom"},
                  {line.x + 1, line.y + 5, 0xFF000000u, "the border's left side"},
                  {line.x + 398, line.y + 5, 0xFF000000u, "the border's right side"},
                  {line.x + 50, line.y + 5, 0xFFFFFFFFu, "inside the border"}};
    for (const auto &b : border) {
        EXPECT_TRUE(near(px.at(b.x, b.y), b.colour)) << b.what << " " << rgb(px.at(b.x, b.y));
    }

    // Glass as PHP's flags ask over the blue row: the theme's surface at
    // 70 % for 1, at 40 % for 9 (the clear variant), nothing for 0 or 2.
    {
        const WidgetBounds row = *h.bounds(100);
        ASSERT_LE(row.y + row.height, NativeHarness::kHeight) << "the glass row is off the window";
        const Argb surface = FerroUITheme::shared().light.get().surface;
        const auto over = [&](double alpha) {
            const auto c = [&](int shift, int under) {
                return int(std::lround(((surface >> shift) & 0xFF) * alpha + under * (1 - alpha)));
            };
            return std::array<int, 4>{c(16, 0), c(8, 0), c(0, 255), 255};
        };
        for (const auto &[id, alpha] : {std::pair<uint32_t, double>{101, 0}, {102, 0.7}, {103, 0.4}, {104, 0}}) {
            const WidgetBounds b = *h.bounds(id);
            const auto p = px.at(b.centreX(), b.centreY());
            const auto glass = over(alpha);
            EXPECT_TRUE(test::near(p, glass[0], glass[1], glass[2], 8)) << id << ": " << rgb(p);
        }
        // The glow: red past the white box's edge, over the blue.
        const WidgetBounds glow = *h.bounds(105);
        const auto out = px.at(glow.x - 2, glow.centreY());
        EXPECT_GT(out[0], 100) << "no glow " << rgb(out);
        EXPECT_TRUE(near(px.at(glow.centreX(), glow.centreY()), 0xFFFFFFFFu));
    }

    // The large spinner is drawn at 1.5 times its size about its centre:
    // past its node's frame, above and below it.
    {
        const WidgetBounds ind = *h.bounds(95);
        GtkWidget *spin = spinnerOf(h.view(95)->contentWidget());
        graphene_rect_t sb;
        ASSERT_TRUE(spin && gtk_widget_compute_bounds(spin, h.window(), &sb));
        const int sx = int(sb.origin.x + sb.size.width / 2);
        int inkOutside = 0;
        for (int x = sx - 12; x <= sx + 12; ++x) {
            for (int y : {ind.y - 3, ind.y - 2, ind.y - 1, ind.y + ind.height, ind.y + ind.height + 1,
                          ind.y + ind.height + 2}) {
                inkOutside += !near(px.at(x, y), 0xFFFFFFFFu);
            }
        }
        EXPECT_GT(inkOutside, 3) << "the spinner is cropped to its frame " << ind;
    }

    // Badges: "12" and "99+" in the destructive capsule.
    const Argb destructive = FerroUITheme::shared().light.get().destructive;
    for (auto [id, text] : {std::pair<uint32_t, const char *>{91, "12"}, {92, "99+"}}) {
        GtkWidget *content = h.view(id)->contentWidget();
        GtkWidget *l = gtk_widget_get_first_child(content);
        ASSERT_TRUE(GTK_IS_LABEL(l));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(l)), text);
        const WidgetBounds b = *h.bounds(id);
        EXPECT_TRUE(near(px.at(b.x + 3, b.centreY()), destructive)) << id << " " << rgb(px.at(b.x + 3, b.centreY()));
        EXPECT_TRUE(near(px.at(b.x, b.y), 0xFFFFFFFFu)) << id << ": a rounded corner";
    }
    EXPECT_EQ(a11yRecordOf(h.view(92)->contentWidget()).label, "Many");
    EXPECT_FALSE(a11yRecordOf(h.view(91)->contentWidget()).label);

    // The large spinner spins.
    GtkWidget *spinner = spinnerOf(h.view(95)->contentWidget());
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));

    // Dark: the badge takes the dark set's destructive colour.
    FerroUITokens dark = FerroUITheme::shared().dark.get();
    dark.destructive = 0xFF10A010u;
    FerroUITheme::shared().dark.set(dark);
    h.screen()->setColorScheme(ColorScheme::dark);
    ASSERT_TRUE(h.settle());
    const test::Pixels darkPx = h.draw();
    const WidgetBounds b92 = *h.bounds(92);
    EXPECT_TRUE(near(darkPx.at(b92.x + 3, b92.centreY()), 0xFF10A010u)) << rgb(darkPx.at(b92.x + 3, b92.centreY()));
    h.screen()->setColorScheme(ColorScheme::light);
    FerroUITheme::shared().dark.set(FerroUITheme::shared().light.get());

    // A press: PHP republishes new texts into the same label.
    ASSERT_TRUE(h.click(99));
    ASSERT_TRUE(h.waitFor([&] { return label(10) && std::string(textLeafText(label(10))) == "Pressed child!"; }))
        << textLeafText(label(10));
    EXPECT_EQ(label(10), rich) << "updated in place";
    EXPECT_EQ(h.events().back()["route"], "display");
    EXPECT_TRUE(h.leave());
}

// A long text PHP publishes wraps to the window's width and takes the
// height of its lines: the box under it starts below its last line, drawn
// in the window at 400 and at 1000 pixels wide.
TEST(DisplayRenderers, WrappedParagraphPushesTheBoxBelowItsLastLine)
{
    NativeHarness &h = harness();
    h.open("/_test/native/paragraph");
    ASSERT_TRUE(h.waitForScreen(1)) << "no paragraph screen";
    int linesAt400 = 0;
    for (const int width : {NativeHarness::kWidth, 1000}) {
        SCOPED_TRACE(width);
        gtk_window_set_default_size(GTK_WINDOW(h.window()), width, NativeHarness::kHeight);
        ASSERT_TRUE(h.waitFor([&] {
            const auto box = h.bounds(20);
            return gtk_widget_get_width(h.window()) == width && box && box->width == width;
        })) << "the window did not take the width";
        GtkWidget *text = label(10);
        ASSERT_TRUE(text);
        const int lines = pango_layout_get_line_count(textLeafLayout(text));
        EXPECT_GE(lines, 2) << "the paragraph does not wrap";
        if (width == NativeHarness::kWidth) {
            linesAt400 = lines;
        } else {
            EXPECT_LT(lines, linesAt400) << "a wider window gives fewer lines";
        }
        const auto box = h.bounds(20);
        ASSERT_TRUE(box);
        const test::Pixels px = h.draw();
        ASSERT_EQ(px.width, width);
        // The first blue row down the middle, and the bands of dark text
        // rows above it: one per line, the last ending above the box.
        int blueTop = -1;
        for (int y = 0; y < px.height && blueTop < 0; ++y) {
            blueTop = near(px.at(width / 2, y), 0x00, 0x00, 0xFF, 8) ? y : -1;
        }
        ASSERT_GT(blueTop, 0) << "no box drawn";
        EXPECT_EQ(blueTop, box->y);
        int bands = 0, lastInk = -1;
        bool inBand = false;
        for (int y = 0; y < blueTop; ++y) {
            bool ink = false;
            for (int x = 0; x < width && !ink; ++x) {
                const auto p = px.at(x, y);
                ink = p[0] < 110 && p[1] < 110 && p[2] < 110;
            }
            bands += ink && !inBand ? 1 : 0;
            inBand = ink;
            lastInk = ink ? y : lastInk;
        }
        EXPECT_EQ(bands, lines) << "every line drawn, none cut or under the box";
        EXPECT_GT(lastInk, 0);
        EXPECT_LT(lastInk, blueTop) << "the last line reaches the box";
        // The whole width of the box's first rows is blue: no text over it.
        EXPECT_EQ(
            px.fraction(blueTop + 1, blueTop + 4, [](int r, int g, int b) { return r < 20 && g < 20 && b > 230; }),
            1.0);
    }
    gtk_window_set_default_size(GTK_WINDOW(h.window()), NativeHarness::kWidth, NativeHarness::kHeight);
    EXPECT_TRUE(h.waitFor([&] { return gtk_widget_get_width(h.window()) == NativeHarness::kWidth; }));
    EXPECT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
