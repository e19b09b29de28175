// The theme and the screen transition set from a native screen of the real
// example app (routes/test.php, "_test/native/theme"): a press through XTest
// runs the route's callback on the PHP thread, which calls "FerroUI.Theme.Set"
// and "FerroUI.Transition.Set"; the host applies the theme on the main
// thread: a primary badge redraws in the new colour, and scaled text draws
// in the family the theme names, the bundle's font. The process sees one system font only (DejaVu Sans Mono), so a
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
test::Pixels drawScaledText() { return test::drawTextLine(fuiScaledFont(40).font.get(), 360, 80); }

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
    // The badge's capsule, left of its text.
    auto badgeFill = [&] {
        const test::Pixels px = harness().draw();
        const auto b = *harness().bounds(3);
        return px.at(b.x + 3, b.centreY());
    };
    ASSERT_TRUE(harness().bounds(3));
    EXPECT_TRUE(test::near(badgeFill(), FerroUITokens::fallback().primary)) << test::rgb(badgeFill());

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
    ASSERT_TRUE(harness().settle());
    EXPECT_TRUE(test::near(badgeFill(), 0xFF112233u)) << test::rgb(badgeFill());
    const test::Pixels themed = drawScaledText();
    EXPECT_GT(test::differing(before, themed), 0.02) << "the bundle's serif, not the system's mono";

    // The second press applies an empty theme: default colours, the family
    // kept but no alias left, so text is back in the system font.
    ASSERT_TRUE(harness().click(2));
    ASSERT_TRUE(harness().waitFor([&] { return theme.resolve(ColorScheme::light).primary != 0xFF112233u; }));
    EXPECT_EQ(theme.resolve(ColorScheme::dark).primary, FerroUITokens::fallback().primary);
    EXPECT_EQ(theme.resolve(ColorScheme::dark).radiusMd, 12);
    EXPECT_EQ(theme.resolve(ColorScheme::dark).fontFamily, "Brand");
    EXPECT_LT(test::differing(before, drawScaledText()), 0.002);
    ASSERT_TRUE(harness().settle());
    EXPECT_TRUE(test::near(badgeFill(), FerroUITokens::fallback().primary)) << test::rgb(badgeFill());
    EXPECT_TRUE(harness().leave());
}

} // namespace
} // namespace ferro
