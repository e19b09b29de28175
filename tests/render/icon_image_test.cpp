// Icon images on the real icon theme under Xvfb: every symbol of the
// icon-name table has an icon the theme (with our own icons) really has, a
// name without one draws nothing, and our own icons draw in the text colour.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "icon_image.h"
#include "main_loop.h"
#include "pixels.h"
#include "symbol_icons.h"

namespace ferro {
namespace {

class IconImage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
    }
};

std::string fileUri(GtkIconPaintable *icon)
{
    GFile *file = gtk_icon_paintable_get_file(icon);
    if (!file) {
        return {};
    }
    char *uri = g_file_get_uri(file);
    std::string text(uri);
    g_free(uri);
    g_object_unref(file);
    return text;
}

TEST_F(IconImage, EverySymbolOfTheTableHasAnIconOfTheTheme)
{
    GtkIconTheme *theme = ferroIconTheme();
    std::set<std::string_view> symbols;
    std::vector<std::pair<std::string_view, std::string_view>> rows(manualMappings().begin(), manualMappings().end());
    rows.emplace_back("", "circle.fill"); // the table's last resort
    for (const auto &[name, symbol] : rows) {
        symbols.insert(symbol);
        const auto icon = themeIconForSymbol(symbol);
        ASSERT_TRUE(icon) << symbol;
        const std::string iconName(*icon);
        EXPECT_TRUE(gtk_icon_theme_has_icon(theme, iconName.c_str())) << symbol << " -> " << iconName;
        EXPECT_EQ(themeIconForName(name), iconName) << name;
        // Ours come from our resources, the rest from the theme.
        GtkIconPaintable *paintable = gtk_icon_theme_lookup_icon(theme, iconName.c_str(), nullptr, 16, 1,
                                                                 GTK_TEXT_DIR_LTR, GtkIconLookupFlags(0));
        const bool ours = iconName.starts_with("ferro-");
        EXPECT_EQ(fileUri(paintable).starts_with("resource:///org/ferrovane/icons/scalable/actions/" + iconName), ours)
            << iconName << " at " << fileUri(paintable);
        g_object_unref(paintable);
    }
    EXPECT_EQ(rows.size(), 152u);
    EXPECT_EQ(symbols.size(), 93u);
}

TEST_F(IconImage, ANameWithoutAnIconDrawsNothingAndIsLoggedOnce)
{
    std::vector<std::string> lines;
    IconNames names([&](std::string_view line) { lines.emplace_back(line); });
    const char *unknown[] = {
        "chevron-left",       // guessed, and no such symbol
        "arrow.right.circle", // a symbol we have no icon for
        "HOUSE.FILL",         // symbol names keep their case
        "Custom.Symbol",
    };
    for (int round = 0; round < 3; ++round) {
        for (const char *name : unknown) {
            EXPECT_EQ(themeIconForName(name, nullptr, names), std::nullopt) << name;
            GtkWidget *image = g_object_ref_sink(iconImageForName(name, 24, names));
            EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(image)), GTK_IMAGE_EMPTY) << name;
            g_object_unref(image);
        }
    }
    EXPECT_EQ(lines, std::vector<std::string>{"✅ Auto-resolved icon: chevron-left -> chevronleft"});

    // Updated in place: an icon, then a name without one clears it.
    GtkWidget *image = g_object_ref_sink(iconImageForName("Home", 24, names));
    ASSERT_EQ(gtk_image_get_storage_type(GTK_IMAGE(image)), GTK_IMAGE_ICON_NAME);
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), "go-home-symbolic");
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(image)), 24);
    setIconImage(GTK_IMAGE(image), "qr", names);
    EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), "ferro-qrcode-symbolic");
    setIconImage(GTK_IMAGE(image), "unknown_thing", names);
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(image)), GTK_IMAGE_EMPTY);
    g_object_unref(image);
}

// The share of pixels inside the widget's bounds for which pred(r, g, b) holds.
template <typename Pred>
double shareIn(const test::Pixels &d, GtkWidget *widget, GtkWidget *window, Pred pred)
{
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(widget, window, &b)) {
        return -1;
    }
    int hits = 0, all = 0;
    for (int y = int(b.origin.y); y < int(b.origin.y + b.size.height) && y < d.height; ++y) {
        for (int x = int(b.origin.x); x < int(b.origin.x + b.size.width) && x < d.width; ++x) {
            const auto p = d.at(x, y);
            hits += pred(p[0], p[1], p[2]) ? 1 : 0;
            ++all;
        }
    }
    return all ? double(hits) / all : -1;
}

TEST_F(IconImage, OurIconDrawsItsShapeInTheTextColour)
{
    GtkCssProvider *css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background: white; } image { color: #ff0000; }", -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_USER);
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget *qr = iconImageForName("qr-code", 64);
    GtkWidget *none = iconImageForName("no-such-icon", 64);
    gtk_widget_set_size_request(none, 64, 64);
    gtk_widget_set_valign(qr, GTK_ALIGN_START);
    gtk_widget_set_valign(none, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(box), qr);
    gtk_box_append(GTK_BOX(box), none);
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(test::spinUntil([&] { return gtk_widget_get_height(qr) == 64 && gtk_widget_get_mapped(none); }));
    test::spinFor(std::chrono::milliseconds(30));

    const test::Pixels d = test::drawWindow(window, 200, 100);
    ASSERT_GE(d.width, 200);
    auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
    auto white = [](int r, int g, int b) { return r > 245 && g > 245 && b > 245; };
    // The code's squares fill about a third of it, in the text colour; the
    // rest shows the window through.
    const double redShare = shareIn(d, qr, window, red);
    EXPECT_GT(redShare, 0.25);
    EXPECT_LT(redShare, 0.5);
    EXPECT_GT(shareIn(d, qr, window, white), 0.4);
    EXPECT_EQ(shareIn(d, none, window, white), 1.0);

    gtk_window_destroy(GTK_WINDOW(window));
    gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css));
    g_object_unref(css);
}

} // namespace
} // namespace ferro
