// The text leaf against the wrapping label it stands in for: the same runs,
// alignment and line limit set on both, each the child of a window of the
// same size, must measure the same heights and draw the same pixels
// (wrapping, ellipsizing, alignment also on a right-to-left desktop,
// colours, the vertical centring in a taller box); and the text follows the
// desktop's font settings.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "main_loop.h"
#include "pixels.h"
#include "text_leaf.h"
#include "text_runs.h"

namespace ferro {
namespace {

struct Case {
    const char *name;
    ComposedText text;
    int width;
};

TextRun run(uint32_t start, uint32_t end, double size, Argb fg)
{
    TextRun r;
    r.start = start;
    r.end = end;
    r.size = size;
    r.foreground = fg;
    return r;
}

ComposedText plain(std::string text, int align = 0, int maxLines = 0, Argb fg = 0xFF000000u)
{
    ComposedText t;
    t.runs.push_back(run(0, uint32_t(text.size()), 16, fg));
    t.text = std::move(text);
    t.align = align;
    t.maxLines = maxLines;
    return t;
}

std::string words(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += "wrapping words ";
    }
    return out;
}

GtkWidget *labelFor(const ComposedText &t)
{
    // As the text element set its label up before it had a leaf.
    GtkWidget *l = gtk_label_new(t.text.c_str());
    gtk_label_set_use_markup(GTK_LABEL(l), FALSE);
    gtk_label_set_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
    AttrList attrs = attributesFor(t);
    gtk_label_set_attributes(GTK_LABEL(l), attrs.get());
    gtk_label_set_xalign(GTK_LABEL(l), t.align == 1 ? 0.5f : t.align == 2 ? 1.0f : 0.0f);
    gtk_label_set_justify(GTK_LABEL(l), t.align == 1   ? GTK_JUSTIFY_CENTER
                                        : t.align == 2 ? GTK_JUSTIFY_RIGHT
                                                       : GTK_JUSTIFY_LEFT);
    if (t.maxLines >= 1) {
        gtk_label_set_lines(GTK_LABEL(l), t.maxLines);
        gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
    }
    return l;
}

GtkWidget *leafFor(const ComposedText &t)
{
    GtkWidget *leaf = textLeafNew();
    AttrList attrs = attributesFor(t);
    textLeafSet(leaf, t.text, attrs.get(), t.align, t.maxLines);
    return leaf;
}

constexpr int kHeight = 240;

struct Shown {
    GtkWidget *window;
    GtkWidget *child;
};

Shown show(GtkWidget *child, int width)
{
    GtkWidget *window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, kHeight);
    // Both get exactly this box, taller than their lines.
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(box, width, kHeight);
    gtk_widget_set_vexpand(child, TRUE);
    gtk_box_append(GTK_BOX(box), child);
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));
    test::spinUntil([&] { return gtk_widget_get_width(child) == width && gtk_widget_get_height(child) == kHeight; });
    test::spinFor(std::chrono::milliseconds(20));
    return {window, child};
}

int heightAt(GtkWidget *w, int width)
{
    int minH = 0, natH = 0;
    gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, width, &minH, &natH, nullptr, nullptr);
    return natH;
}

// The rows of a drawing that hold anything but the white background.
int inkedRows(const test::Pixels &px)
{
    int rows = 0;
    for (int y = 0; y < px.height; ++y) {
        for (int x = 0; x < px.width; ++x) {
            if (!test::near(px.at(x, y), 255, 255, 255, 8)) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

TEST(TextLeaf, MeasuresAndDrawsAsTheWrappingLabel)
{
    gtk_init();
    ComposedText rich;
    rich.text = "Big red, small blue underlined, green struck on yellow with spacing";
    rich.runs = {run(0, 8, 24, 0xFFD01010u), run(8, 31, 13, 0xFF1020D0u),
                 run(31, uint32_t(rich.text.size()), 16, 0xFF108010u)};
    rich.runs[1].underline = true;
    rich.runs[2].strikethrough = true;
    rich.runs[2].background = 0xFFFFF000u;
    rich.runs[2].letterSpacing = 2;
    ComposedText tall = plain(words(6));
    tall.lineHeight = 30;
    ComposedText light = plain("Pale text on the dark scheme's colour", 1, 0, 0xFFE8E8F0u);
    light.runs[0].background = 0xFF202028u;
    const std::vector<Case> cases{
        {"one short line", plain("Hello"), 300},
        {"wraps to several lines", plain(words(8)), 200},
        {"centred lines", plain(words(8), 1), 210},
        {"trailing lines", plain(words(8), 2), 190},
        {"two lines at most, cut with an ellipsis", plain(words(20), 0, 2), 200},
        {"one line at most", plain(words(20), 1, 1), 150},
        {"explicit lines, centred", plain("a\nlonger line\nmid", 1), 260},
        {"right to left", plain("مرحبا بالعالم، هذا نص طويل"), 300},
        {"right to left, wrapped", plain("مرحبا بالعالم، هذا نص طويل يلتف", 0), 120},
        {"runs of sizes and colours", rich, 230},
        {"a line height", tall, 180},
        {"narrower than a word", plain("Incomprehensibilities"), 60},
        {"light text on its own background", light, 200},
    };
    const auto compare = [](const Case &c) {
        GtkWidget *label = labelFor(c.text);
        GtkWidget *leaf = leafFor(c.text);
        const Shown a = show(label, c.width);
        const Shown b = show(leaf, c.width);
        int labelMin = 0, labelNat = 0, leafMin = 0, leafNat = 0;
        gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, &labelMin, &labelNat, nullptr, nullptr);
        gtk_widget_measure(leaf, GTK_ORIENTATION_HORIZONTAL, -1, &leafMin, &leafNat, nullptr, nullptr);
        EXPECT_EQ(leafNat, labelNat) << c.name;
        EXPECT_LE(leafMin, labelMin) << c.name;
        for (int w : {-1, c.width, c.width / 2, labelNat, labelNat + 40}) {
            EXPECT_EQ(heightAt(leaf, w), heightAt(label, w)) << c.name << " at " << w;
        }
        const test::Pixels want = test::drawWindow(a.window, c.width, kHeight);
        const test::Pixels got = test::drawWindow(b.window, c.width, kHeight);
        ASSERT_GT(want.width, 0) << c.name;
        EXPECT_GT(inkedRows(want), 8) << c.name << ": the label drew its text";
        int differ = 0;
        for (int y = 0; y < want.height; ++y) {
            for (int x = 0; x < want.width; ++x) {
                differ += want.at(x, y) != got.at(x, y);
            }
        }
        EXPECT_EQ(differ, 0) << c.name;
        EXPECT_STREQ(textLeafText(leaf), c.text.text.c_str());
        EXPECT_EQ(pango_layout_get_line_count(textLeafLayout(leaf)),
                  pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label))))
            << c.name;
        gtk_window_destroy(GTK_WINDOW(a.window));
        gtk_window_destroy(GTK_WINDOW(b.window));
    };
    for (const Case &c : cases) {
        compare(c);
    }
    // A right-to-left desktop (its locale's direction): leading is right.
    gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    for (const Case &c : {cases[0], cases[1], cases[3], cases[6], cases[7]}) {
        compare(Case{c.name, c.text, c.width});
    }
    gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
}

// Lines laid out at one width are those of any narrower width their widest
// line still fits: the leaf narrowed to such a width keeps its layout, and
// must measure and draw as a label laid out at that width.
TEST(TextLeaf, NarrowedWithinItsLinesDrawsAsTheLabelAtThatWidth)
{
    gtk_init();
    const std::vector<Case> cases{
        {"wrapped words", plain(words(8)), 200},
        {"a word broken across lines", plain("Item 583"), 24},
        {"short words in a narrow column", plain("Item 583 and 42"), 40},
    };
    for (const Case &c : cases) {
        GtkWidget *leaf = leafFor(c.text);
        const Shown b = show(leaf, c.width);
        int widest = 0;
        pango_layout_get_pixel_size(textLeafLayout(leaf), &widest, nullptr);
        ASSERT_LT(widest, c.width) << c.name;
        const int narrowed = (widest + c.width) / 2;
        gtk_widget_set_size_request(gtk_widget_get_parent(leaf), narrowed, kHeight);
        gtk_window_set_default_size(GTK_WINDOW(b.window), narrowed, kHeight);
        test::spinUntil([&] { return gtk_widget_get_width(leaf) == narrowed; });
        test::spinFor(std::chrono::milliseconds(20));
        // The case takes the shortcut: its layout is still the wider one.
        EXPECT_EQ(pango_layout_get_width(textLeafLayout(leaf)), c.width * PANGO_SCALE) << c.name;

        GtkWidget *label = labelFor(c.text);
        const Shown a = show(label, narrowed);
        EXPECT_EQ(heightAt(leaf, narrowed), heightAt(label, narrowed)) << c.name;
        const test::Pixels want = test::drawWindow(a.window, narrowed, kHeight);
        const test::Pixels got = test::drawWindow(b.window, narrowed, kHeight);
        EXPECT_GT(inkedRows(want), 8) << c.name;
        EXPECT_EQ(test::differing(want, got), 0.0) << c.name;
        gtk_window_destroy(GTK_WINDOW(a.window));
        gtk_window_destroy(GTK_WINDOW(b.window));
    }
}

// The desktop's font settings reach the window's context, which every leaf
// lays out on: a change of resolution is measured and drawn at once, as a
// label's own context would.
TEST(TextLeaf, FollowsTheDesktopFontSettings)
{
    gtk_init();
    // No font size of its own: the window's font, at the desktop's resolution.
    ComposedText t;
    t.text = words(3);
    GtkWidget *label = labelFor(t);
    GtkWidget *leaf = leafFor(t);
    const Shown a = show(label, 400);
    const Shown b = show(leaf, 400);
    const int before = heightAt(leaf, 400);
    EXPECT_EQ(before, heightAt(label, 400));

    GtkSettings *settings = gtk_settings_get_default();
    int dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    g_object_set(settings, "gtk-xft-dpi", 2 * 96 * 1024, nullptr);
    test::spinFor(std::chrono::milliseconds(50));
    const int after = heightAt(leaf, 400);
    EXPECT_GT(after, before * 3 / 2);
    EXPECT_EQ(after, heightAt(label, 400));
    const test::Pixels want = test::drawWindow(a.window, 400, kHeight);
    const test::Pixels got = test::drawWindow(b.window, 400, kHeight);
    EXPECT_EQ(test::differing(want, got), 0.0);
    EXPECT_GT(inkedRows(got), before);
    g_object_set(settings, "gtk-xft-dpi", dpi, nullptr);
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(heightAt(leaf, 400), before);
    gtk_window_destroy(GTK_WINDOW(a.window));
    gtk_window_destroy(GTK_WINDOW(b.window));
}

} // namespace
} // namespace ferro
