// CSS text and per-widget style sheets under Xvfb: numbers and colours
// written under a decimal-comma locale, parsed by GTK's own CSS parser and
// drawn; a font family from PHP that tries to end its string; a sheet's
// life against its widget's; rules naming a child widget painting that
// child and no widget outside the sheet's; one copy of a text many widgets
// share.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "css_text.h"
#include "decimal_comma_locale.h"
#include "files.h"
#include "main_loop.h"
#include "pixels.h"
#include "widget_css.h"

namespace ferro {
namespace {

// Loads 'css' into a provider of its own; the count of parsing errors GTK reported.
int parseErrors(const std::string &css)
{
    GRef<GtkCssProvider> provider(gtk_css_provider_new());
    int errors = 0;
    g_signal_connect(provider.get(), "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider *, GtkCssSection *, const GError *e, gpointer count) {
                         ++*static_cast<int *>(count);
                         ADD_FAILURE() << "GTK refused the sheet: " << e->message;
                     }),
                     &errors);
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), gssize(css.size()));
    return errors;
}

GdkRGBA colorOf(GtkWidget *widget)
{
    GdkRGBA c;
    gtk_style_context_get_color(gtk_widget_get_style_context(widget), &c);
    return c;
}

class Css : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
    }
    // GTK took the locale of the environment at start; the sheets below are
    // written under a decimal-comma one, as GTK under LANG=de_DE.UTF-8 would.
    void SetUp() override
    {
        ASSERT_TRUE(test::useDecimalCommaLocale(test::sandboxRemovedAtExit("ferro-css-locale"), LC_ALL))
            << "localedef (package locales) builds de_DE.UTF-8";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_STREQ(probe, "0,5") << "printf writes the locale's comma";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C.UTF-8"); }
};

TEST_F(Css, NumbersAndColoursKeepTheirDotUnderADecimalCommaLocale)
{
    struct Case {
        std::string written, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case &c : {
             Case{cssNumber(12), "12"},
             Case{cssNumber(0.5), "0.5"},
             Case{cssNumber(-3.25), "-3.25"},
             Case{cssNumber(1.23456), "1.235"},
             Case{cssNumber(-0.0001), "0"},
             Case{cssNumber(nan), "0"},
             Case{cssNumber(std::numeric_limits<double>::infinity()), "0"},
             Case{cssPx(1.5), "1.5px"},
             Case{cssPx(-2), "-2px"},
             Case{cssColor(0xFF3366CC), "rgba(51,102,204,1)"},
             Case{cssColor(0x80FF0000), "rgba(255,0,0,0.502)"},
             Case{cssColor(0x00000000), "rgba(0,0,0,0)"},
             Case{cssColor(0xFF000000, 0.45), "rgba(0,0,0,0.45)"},
             Case{cssColor(0x80FFFFFF, 4.0), "rgba(255,255,255,1)"},
             Case{cssFont("Inter", 16.5, 600, true),
                  "font-family:\"Inter\";font-size:16.5px;font-weight:600;font-style:italic;"},
             Case{cssFont("", 0, 400), "font-weight:400;"},
         }) {
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST_F(Css, GtkTakesTheSheetsAndTheirColoursReachTheWidgets)
{
    const Argb fill = 0xFF3366CC, text = 0x80FF0000;
    EXPECT_EQ(parseErrors("box { background-color: " + cssColor(fill) + "; border-radius: " + cssPx(2.5) +
                          "; } label { color: " + cssColor(text, 0.75) + "; " + cssFont("Sans", 13.5, 500) + " }"),
              0);

    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *label = gtk_label_new("Aa");
    gtk_box_append(GTK_BOX(box), label);
    gtk_window_set_child(GTK_WINDOW(window), box);
    WidgetCss sheet(box);
    sheet.set("box { background-color: " + cssColor(fill) + "; }");
    setWidgetCss(label, "color: " + cssColor(text) + ";");
    gtk_window_present(GTK_WINDOW(window));
    test::spinFor(std::chrono::milliseconds(200));

    const test::Pixels px = test::drawWindow(window, 120, 80);
    ASSERT_GT(px.width, 0);
    EXPECT_TRUE(test::near(px.at(4, 76), fill, 4)) << test::rgb(px.at(4, 76));
    const GdkRGBA c = colorOf(label);
    EXPECT_NEAR(c.red, 1.0, 0.002);
    EXPECT_NEAR(c.green, 0.0, 0.002);
    EXPECT_NEAR(c.alpha, 128 / 255.0, 0.002);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Css, AFontFamilyFromPhpStaysOneCssString)
{
    struct Case {
        const char *family, *kept;
    };
    for (const Case &c : {
             Case{"Brand", "Brand"},
             Case{"Evil\"; } * { color: rgb(255,0,0); } x { font-family: \"",
                  "Evil; } * { color: rgb(255,0,0); } x { font-family: "},
             Case{"Back\\slash\\", "Backslash"},
             Case{"Two\nLines\x7f", "TwoLines"},
         }) {
        SCOPED_TRACE(c.family);
        const std::string font = cssFont(c.family, 15, 400);
        EXPECT_EQ(parseErrors("label {" + font + "}"), 0);
        GtkWidget *label = g_object_ref_sink(gtk_label_new("Aa"));
        setWidgetCss(label, font + "color: rgb(0,0,255);");
        const GdkRGBA colour = colorOf(label);
        EXPECT_NEAR(colour.blue, 1.0, 0.01) << "a rule of the family's text took effect";
        EXPECT_NEAR(colour.red, 0.0, 0.01);
        const PangoFontDescription *d = pango_context_get_font_description(gtk_widget_get_pango_context(label));
        EXPECT_STREQ(pango_font_description_get_family(d), c.kept);
        g_object_unref(label);
    }
}

TEST_F(Css, ASheetGoesWithItsOwnerAndOutlivesNoWidget)
{
    GtkWidget *label = g_object_ref_sink(gtk_label_new("Aa"));
    const GdkRGBA plain = colorOf(label);
    {
        WidgetCss sheet(label);
        sheet.set("label { color: rgb(0,0,255); }");
        EXPECT_NEAR(colorOf(label).blue, 1.0, 0.01);
        sheet.set("label { color: rgb(0,255,0); }");
        EXPECT_NEAR(colorOf(label).green, 1.0, 0.01) << "set() replaces the sheet whole";
        EXPECT_NEAR(colorOf(label).blue, 0.0, 0.01);
    }
    GdkRGBA now = colorOf(label);
    EXPECT_TRUE(gdk_rgba_equal(&plain, &now)) << "the sheet went with its owner";

    setWidgetCss(label, "color: rgb(0,0,255);");
    EXPECT_NEAR(colorOf(label).blue, 1.0, 0.01);
    setWidgetCss(label, "");
    now = colorOf(label);
    EXPECT_TRUE(gdk_rgba_equal(&plain, &now)) << "an empty text drops the declarations";

    // A widget that goes before its sheet: the sheet forgets it.
    WidgetCss late(label);
    late.set("label { color: rgb(255,0,0); }");
    g_object_unref(label);
    late.set("label { color: rgb(0,0,255); }");
}

TEST_F(Css, SelectorsAreScopedToTheSheetsWidget)
{
    struct Case {
        const char *css, *scoped;
    };
    for (const Case &c : {
             Case{"* {color: red;}", "*.s {color: red;}\n"},
             Case{"box > label.sel:hover, image { opacity: 0.5; }",
                  "box.s > label.sel:hover, box > label.s.sel:hover, image.s { opacity: 0.5; }\n"},
             Case{".g button:not(.x) ~ b {opacity:1;} /* gone */ @define-color c red;",
                  ".s.g button:not(.x) ~ b, .g button.s:not(.x) ~ b, .g button:not(.x) ~ b.s {opacity:1;}\n"
                  "@define-color c red;\n"},
             Case{"@keyframes k { from { opacity: 0; } } x { font-family: \"a{b\"; }",
                  "@keyframes k { from { opacity: 0; } }\nx.s { font-family: \"a{b\"; }\n"},
         }) {
        EXPECT_EQ(scopeSheet(c.css, "s"), c.scoped);
        EXPECT_EQ(parseErrors(scopeSheet(c.css, "s")), parseErrors(c.css));
    }
}

// A provider on a widget's own style context would style the box only: the
// rule for its label would paint nothing. The rule reaches the label inside
// and not a label outside, at once and after the sheets are folded.
TEST_F(Css, RulesNamingAChildPaintTheChildOnly)
{
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 80);
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget *inside = gtk_label_new("██████");
    GtkWidget *outside = gtk_label_new("██████");
    gtk_box_append(GTK_BOX(box), inside);
    gtk_box_append(GTK_BOX(column), box);
    gtk_box_append(GTK_BOX(column), outside);
    gtk_window_set_child(GTK_WINDOW(window), column);
    WidgetCss sheet(box);
    sheet.set("box label { color: rgb(0,0,255); font-size: 30px; }");
    EXPECT_NEAR(colorOf(inside).blue, 1.0, 0.01) << "in effect before the next frame";
    gtk_window_present(GTK_WINDOW(window));
    test::spinFor(std::chrono::milliseconds(200));

    const test::Pixels px = test::drawWindow(window, 200, 80);
    ASSERT_GT(px.width, 0);
    graphene_rect_t in{}, out{};
    ASSERT_TRUE(gtk_widget_compute_bounds(inside, window, &in));
    ASSERT_TRUE(gtk_widget_compute_bounds(outside, window, &out));
    auto blue = [](int r, int g, int b) { return b > 200 && r < 60 && g < 60; };
    const int inTop = int(in.origin.y), inBottom = int(in.origin.y + in.size.height);
    EXPECT_GT(px.fraction(inTop, inBottom, blue), 0.05) << "the child is painted by the rule";
    EXPECT_GT(in.size.height, 30) << "the child's font size";
    EXPECT_EQ(px.fraction(int(out.origin.y), int(out.origin.y + out.size.height), blue), 0.0)
        << "no widget outside the sheet's";
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Css, WidgetsOfOneTextShareOneCopyAndARepublishReloadsNothing)
{
    test::spinFor(std::chrono::milliseconds(50));
    const SheetCounts before = widgetCssCounts();
    std::vector<GtkWidget *> labels;
    for (int i = 0; i < 50; ++i) {
        labels.push_back(g_object_ref_sink(gtk_label_new("Aa")));
        setWidgetCss(labels.back(), "color: rgb(1,2,3); padding: 7px;");
    }
    EXPECT_EQ(widgetCssCounts().texts, before.texts + 1);
    test::spinFor(std::chrono::milliseconds(50));
    const SheetCounts folded = widgetCssCounts();
    EXPECT_EQ(folded.rebuilds, before.rebuilds + 1) << "fifty new widgets, one rebuild";
    for (GtkWidget *l : labels) {
        setWidgetCss(l, "color: rgb(1,2,3); padding: 7px;");
    }
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(widgetCssCounts().rebuilds, folded.rebuilds) << "the same text again changes nothing";
    EXPECT_NEAR(colorOf(labels[0]).red, 1 / 255.0, 0.002);
    for (GtkWidget *l : labels) {
        g_object_unref(l);
    }
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(widgetCssCounts().texts, before.texts) << "the rules of gone widgets are dropped";
}

} // namespace
} // namespace ferro
