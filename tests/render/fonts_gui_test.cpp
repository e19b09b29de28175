// Bundle fonts drawn under Xvfb. The process sees one system font only
// (DejaVu Sans Mono, through a fontconfig configuration of its own), so a
// family that draws differently can only come from the example bundle's
// fonts/ folder. "FerroUI.Theme.Set" from PHP in the embedded engine changes
// the resolved tokens and the family scaled text draws in; the text scale
// follows gtk-xft-dpi; small views get a 44 x 44 touch area.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app_paths.h"
#include "bridge_registration.h"
#include "ferro_ui_functions.h"
#include "files.h"
#include "font_resolver.h"
#include "main_loop.h"
#include "php_engine.h"
#include "pixels.h"
#include "scaled_font.h"
#include "theme_tokens.h"
#include "toolkit_functions.h"

namespace ferro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Draws text into small images and compares them by the share of pixels that are dark or differ,
// which shows the family actually used and not just the one asked for. The environment sets up the
// font configuration, GTK, the bundle folder, the PHP engine and the bridge in that order, and the
// tests share them. The theme, the registered fonts and the GTK settings are process-wide, so a
// test can see what an earlier one left behind.
constexpr int kWidth = 360;
constexpr int kHeight = 80;

class Display : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Before anything reads fontconfig's configuration.
        const fs::path dir = test::sandboxRemovedAtExit("fonts-gui");
        fs::create_directories(dir / "fonts");
        fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", dir / "fonts" / "mono.ttf");
        // The cache folder lies in the sandbox as well, so fontconfig neither reads nor writes the
        // user's cache. A fatal failure here keeps GoogleTest from running the tests.
        ASSERT_TRUE(test::writeFile(dir / "fonts.conf", "<?xml version=\"1.0\"?><fontconfig><dir>" +
                                                            (dir / "fonts").string() + "</dir><cachedir>" +
                                                            (dir / "cache").string() + "</cachedir></fontconfig>"));
        // Must come before gtk_init, which can load the fonts; a configuration read earlier would
        // bring in all the system's families.
        setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
        // The last argument 0 keeps a renderer already chosen in the environment; otherwise
        // drawing is done in software by cairo.
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        g_main_context_acquire(g_main_context_default());
        AppPaths::setBundleDir(FERRO_EXAMPLE_BUNDLE);

        ASSERT_EQ(test_engine_start(), 0);
        installToolkitBridgeFunctions();
        // Routes themes sent from PHP into the shared theme, the same object whose resolved tokens
        // the tests read.
        FerroUIThemeFunctions::setThemeApplier([](const json &theme) { FerroUITheme::shared().apply(theme); });
        registerBridgeFunctions();
    }
    void TearDown() override { test_engine_stop(); }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Display);

test::Pixels drawText(const PangoFontDescription *font) { return test::drawTextLine(font, kWidth, kHeight); }

// Counts a pixel as ink when its channels add up to less than 300 of 765. It guards the
// comparisons: two blank images would also count as equal.
double inked(const test::Pixels &p)
{
    return p.fraction([](int r, int g, int b) { return r + g + b < 300; });
}

// Asks Pango for a family directly, without the resolver, so it shows what fontconfig alone finds.
// The absolute size matches the resolver's fonts and ignores the dpi.
FontDescription named(const char *family, double size)
{
    FontDescription d(pango_font_description_from_string(family));
    pango_font_description_set_absolute_size(d.get(), size * PANGO_SCALE);
    return d;
}

TEST(BundleFonts, ABundleFontResolvesByItsPostScriptNameAndDraws)
{
    // Both reference images must be drawn before postScriptName is called below, because resolving
    // the name makes the bundle's font available to the whole process.
    const test::Pixels system = drawText(FerroUIFontResolver::systemFont(40).get());
    const test::Pixels unregistered = drawText(named("DejaVu Serif", 40).get());
    ASSERT_GT(inked(system), 0.01);
    // With one system font, fontconfig answers the request for DejaVu Serif with that font, so the
    // two images match.
    ASSERT_LT(test::differing(system, unregistered), 0.002) << "the family is not there before the bundle's font";

    EXPECT_EQ(FerroUIFontResolver::postScriptName("DejaVuSerif"), "DejaVuSerif");
    FontDescription serif = FerroUIFontResolver::font("DejaVuSerif", 40);
    ASSERT_TRUE(serif);
    const test::Pixels bundle = drawText(serif.get());
    EXPECT_GT(inked(bundle), 0.01);
    EXPECT_GT(test::differing(system, bundle), 0.02);

    // The desktop's fonts change: GTK loads a fresh configuration (without
    // application fonts) and tells Pango, as its settings do.
    // Twice, the second time with a font of another bundle registered first.
    const fs::path other = test::sandboxRemovedAtExit("fonts-gui-other");
    fs::create_directories(other);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", other / "Other.ttf");
    // In the second round the other bundle's font is registered first, so the fresh configuration
    // already holds an application font when DejaVuSerif is asked for. It must be added again all
    // the same, although its name was resolved long before.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(FcInitReinitialize());
        // Pango keeps its own caches of fonts and would go on using the old configuration without
        // this call.
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(pango_cairo_font_map_get_default()));
        if (round == 1) {
            AppPaths::setBundleDir(other.string());
            EXPECT_EQ(FerroUIFontResolver::postScriptName("Other"), "DejaVuSerif-Bold");
            // Restored before the check, and for the tests that follow, which expect the example
            // bundle.
            AppPaths::setBundleDir(FERRO_EXAMPLE_BUNDLE);
        }
        FontDescription again = FerroUIFontResolver::font("DejaVuSerif", 40);
        ASSERT_TRUE(again);
        EXPECT_LT(test::differing(bundle, drawText(again.get())), 0.002) << "still the bundle's font, round " << round;
    }
}

TEST(BundleFonts, ThemeSetFromPhpChangesTheTokensAndTheDrawnFamily)
{
    // Drawn before the theme is set, so the family is the only thing that changes between this
    // image and the later one.
    const test::Pixels before = drawText(fuiScaledFont(40).font.get());
    const std::string reply = test::evalPhp(
        "echo ferrovane_call('FerroUI.Theme.Set', json_encode(['light' => ['primary' => '#112233'],"
        " 'dark' => ['surface' => '#445566'], 'font-family' => 'Brand', 'fonts' => ['Brand' => 'DejaVuSerif']]));",
        "theme_test");
    EXPECT_EQ(reply, "{}");
    // Runs the main loop until the new colour shows, so the checks below do not depend on when the
    // call takes effect. The colour "#112233" becomes 0xFF112233, with full alpha in the top byte.
    ASSERT_TRUE(
        test::spinUntil([] { return FerroUITheme::shared().resolve(ColorScheme::light).primary == 0xFF112233u; }));
    const FerroUITokens &dark = FerroUITheme::shared().resolve(ColorScheme::dark);
    // The dark section gives only a surface, so its primary comes from the light section.
    EXPECT_EQ(dark.primary, 0xFF112233u);
    EXPECT_EQ(dark.surface, 0xFF445566u);
    EXPECT_EQ(dark.fontFamily, "Brand");

    ScaledFont themed = fuiScaledFont(40);
    // The name passes through two steps: the theme's "Brand" is an alias for the file DejaVuSerif,
    // whose font carries the family name "DejaVu Serif".
    EXPECT_STREQ(pango_font_description_get_family(themed.font.get()), "DejaVu Serif");
    const test::Pixels after = drawText(themed.font.get());
    EXPECT_GT(test::differing(before, after), 0.02);
    // A design other than the standard one ignores the theme family.
    EXPECT_STREQ(
        pango_font_description_get_family(fuiScaledFont(40, PANGO_WEIGHT_NORMAL, FontDesign::monospaced).font.get()),
        "Monospace");

    // The bundle's serif has no italic face: italic text is sheared.
    const ScaledFont italic = fuiScaledFont(40, PANGO_WEIGHT_NORMAL, FontDesign::standard, std::nullopt, true);
    ASSERT_TRUE(italic.shear);
    EXPECT_EQ(italic.shear->c, -0.25);
    EXPECT_GT(italic.shear->tx, 0);
    // An italic font that the bundle does not have gets no shear, just as needsSyntheticOblique
    // answers false for an unknown family.
    EXPECT_FALSE(fuiScaledFont(40, PANGO_WEIGHT_NORMAL, FontDesign::standard, "NotShipped", true).shear);

    // An empty theme: the default colours again, the family kept, no aliases.
    test::evalPhp("ferrovane_call('FerroUI.Theme.Set', '{}');", "theme_test");
    ASSERT_TRUE(
        test::spinUntil([] { return FerroUITheme::shared().resolve(ColorScheme::light).primary != 0xFF112233u; }));
    EXPECT_EQ(FerroUITheme::shared().resolve(ColorScheme::dark).surface, FerroUITokens::fallback().surface);
    // Leaving out "font-family" keeps the earlier one, whereas a missing "fonts" empties the
    // aliases. "Brand" therefore stays in the tokens but no longer leads to DejaVuSerif.
    EXPECT_EQ(FerroUITheme::shared().resolve(ColorScheme::dark).fontFamily, "Brand");
    EXPECT_TRUE(FerroUIFontResolver::aliases().empty());
}

TEST(BundleFonts, TextScaleFollowsTheDesktopsDpi)
{
    GtkSettings *settings = gtk_settings_get_default();
    // The setting holds dpi times 1024, and 96 dpi is scale 1, so 144 * 1024 gives 1.5. The value
    // -1 stands for the default and also gives 1; as the last row it leaves the setting neutral.
    const struct {
        int dpi;
        double scale;
    } rows[] = {{96 * 1024, 1}, {144 * 1024, 1.5}, {192 * 1024, 2}, {-1, 1}};
    for (const auto &r : rows) {
        g_object_set(settings, "gtk-xft-dpi", r.dpi, nullptr);
        EXPECT_DOUBLE_EQ(textScale(), r.scale) << r.dpi;
        // The scale goes into the font size itself: 20 at 1.5 is 30, or 30720 Pango units.
        EXPECT_EQ(pango_font_description_get_size(fuiScaledFont(20).font.get()), int(20 * r.scale * PANGO_SCALE))
            << r.dpi;
    }
}

TEST(BundleFonts, MinimumTapTarget)
{
    // Each axis is raised to 44 on its own and never shrunk, so 60 x 30 becomes 60 x 44.
    const struct {
        int w, h, tapW, tapH;
    } rows[] = {{20, 20, 44, 44}, {60, 30, 60, 44}, {30, 60, 44, 60}};
    for (const auto &r : rows) {
        GtkWidget *content = gtk_label_new("");
        gtk_widget_set_size_request(content, r.w, r.h);
        // A new widget has a floating reference. Sinking it gives the test a real one, so the
        // unref at the end frees the tap area and the content inside it.
        GtkWidget *tap = g_object_ref_sink(fuiMinTapTarget(content));
        int w = 0, h = 0;
        // A size of -1 means no limit from the other axis, and only the minimum size is read.
        // Measuring needs no window.
        gtk_widget_measure(tap, GTK_ORIENTATION_HORIZONTAL, -1, &w, nullptr, nullptr, nullptr);
        gtk_widget_measure(tap, GTK_ORIENTATION_VERTICAL, -1, &h, nullptr, nullptr, nullptr);
        EXPECT_EQ(w, r.tapW) << r.w << "x" << r.h;
        EXPECT_EQ(h, r.tapH) << r.w << "x" << r.h;
        g_object_unref(tap);
    }
}

} // namespace
} // namespace ferro
