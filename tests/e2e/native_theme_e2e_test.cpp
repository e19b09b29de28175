// The theme and the screen transition set from a native screen of the real
// example app (routes/test.php, "_test/native/theme"): a press through XTest
// runs the route's callback on the PHP thread, which calls "FerroUI.Theme.Set"
// and "FerroUI.Transition.Set"; the host applies the theme on the main
// thread, and scaled text draws in the family the theme names, the bundle's
// font. The process sees one system font only (DejaVu Sans Mono), so a
// different drawing can only come from the bundle.
#include <gtest/gtest.h>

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
#include "native_harness.h"
#include "native_harness_env.h"
#include "scaled_font.h"
#include "theme_tokens.h"
#include "toolkit_functions.h"
#include "ui_bridge.h"

namespace ferro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::NativeHarness;

// Only DejaVu Sans Mono among the system fonts, and the bridge as the app
// sets it up, before the app boots.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment([] {
    const fs::path fonts = test::sandboxRemovedAtExit("theme-e2e-fonts");
    fs::create_directories(fonts / "dir");
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", fonts / "dir" / "mono.ttf");
    ASSERT_TRUE(test::writeFile(fonts / "fonts.conf", "<?xml version=\"1.0\"?><fontconfig><dir>" +
                                                          (fonts / "dir").string() + "</dir><cachedir>" +
                                                          (fonts / "cache").string() + "</cachedir></fontconfig>"));
    setenv("FONTCONFIG_FILE", (fonts / "fonts.conf").c_str(), 1);

    // As the app sets up its bridge.
    installToolkitBridgeFunctions();
    FerroUIThemeFunctions::setThemeApplier([](const json &theme) { FerroUITheme::shared().apply(theme); });
    registerBridgeFunctions();
    AppPaths::setBundleDir(FERRO_EXAMPLE_BUNDLE);
}));
using test::harness;

// One line of scaled text, black on white, in a window of its own.
test::Pixels drawScaledText()
{
    ScaledFont font = fuiScaledFont(40);
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 80);
    GtkWidget *label = gtk_label_new("Hamburgefonstiv");
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(font.font.get()));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
    gtk_window_set_child(GTK_WINDOW(window), label);
    gtk_window_present(GTK_WINDOW(window));
    test::spinUntil([&] { return gtk_widget_get_width(label) > 0; });
    test::spinFor(std::chrono::milliseconds(30));
    test::Pixels p = test::drawWindow(window, 360, 80);
    gtk_window_destroy(GTK_WINDOW(window));
    return p;
}

// The share of pixels whose darkness differs clearly between two drawings.
double differing(const test::Pixels &a, const test::Pixels &b)
{
    if (a.width != b.width || a.height != b.height || a.width == 0) {
        return 1;
    }
    std::size_t n = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            auto p = a.at(x, y);
            auto q = b.at(x, y);
            n += std::abs((p[0] + p[1] + p[2]) - (q[0] + q[1] + q[2])) > 150 ? 1 : 0;
        }
    }
    return double(n) / (double(a.width) * a.height);
}

// The replies the route recorded for its presses.
std::vector<json> replies()
{
    std::vector<json> out;
    for (const json &e : harness().events()) {
        if (e.contains("theme")) {
            out.push_back(e);
        }
    }
    return out;
}

TEST(NativeTheme, ThemeSetFromAScreenChangesTheTokensAndTheDrawnFont)
{
    const FerroUITheme &theme = FerroUITheme::shared();
    harness().open("/_test/native/theme");
    ASSERT_TRUE(harness().waitForScreen(1));
    ASSERT_EQ(theme.resolve(ColorScheme::light), FerroUITokens::fallback());
    const test::Pixels before = drawScaledText();

    ASSERT_TRUE(harness().click(2));
    ASSERT_TRUE(harness().waitFor([&] { return replies().size() == 1; }));
    EXPECT_EQ(replies()[0]["theme"], "{}");
    EXPECT_EQ(json::parse(replies()[0]["transition"].get<std::string>()), json({{"success", true}}));
    EXPECT_EQ(FerroUIBridge::shared().pendingTransition.get(), "slide_from_right");
    ASSERT_TRUE(harness().waitFor([&] { return theme.resolve(ColorScheme::light).primary == 0xFF112233u; }));
    const FerroUITokens &light = theme.resolve(ColorScheme::light);
    const FerroUITokens &dark = theme.resolve(ColorScheme::dark);
    EXPECT_EQ(light.surface, 0xFFFAFAFAu);
    EXPECT_EQ(light.secondary, FerroUITokens::fallback().secondary);
    EXPECT_EQ(dark.primary, 0xFF445566u);
    EXPECT_EQ(dark.surface, 0xFFFAFAFAu) << "from the new light set";
    EXPECT_EQ(dark.radiusMd, 12);
    EXPECT_EQ(dark.fontFamily, "Brand");
    EXPECT_EQ(FerroUIFontResolver::postScriptName("Brand"), "DejaVuSerif");
    const test::Pixels themed = drawScaledText();
    EXPECT_GT(differing(before, themed), 0.02) << "the bundle's serif, not the system's mono";

    // The second press applies an empty theme: default colours, the family
    // kept but no alias left, so text is back in the system font.
    ASSERT_TRUE(harness().click(2));
    ASSERT_TRUE(harness().waitFor([&] { return theme.resolve(ColorScheme::light).primary != 0xFF112233u; }));
    EXPECT_EQ(theme.resolve(ColorScheme::dark).primary, FerroUITokens::fallback().primary);
    EXPECT_EQ(theme.resolve(ColorScheme::dark).radiusMd, 12);
    EXPECT_EQ(theme.resolve(ColorScheme::dark).fontFamily, "Brand");
    EXPECT_LT(differing(before, drawScaledText()), 0.002);
    EXPECT_TRUE(harness().leave());
}

} // namespace
} // namespace ferro
