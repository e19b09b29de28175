// The README's run command on the example's native start (run.sh --native),
// where no display is at hand: the splash stays until PHP's native screen
// has come, the window then shows that screen (its boxes' colours at their
// places in the screenshot), the web view never loads, and the app ends
// after the screenshot although PHP's screen loop was still running.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "pixels.h"
#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

const fs::path g_root = [] {
    fs::path dir = ferro::test::sandboxRemovedAtExit("ferro-native-start");
    fs::create_directories(dir);
    return dir;
}();

using Rgb = std::array<int, 3>;

// The example's native start screen in a window of W x H: the root column's
// padding (20) and gaps (16), the header (120 high), a row of three boxes
// (96 high, 12 apart), the counter card (72 high) and the notes button (52
// high) at the bottom.
void expectNativeScreen(const ferro::test::Pixels &shot)
{
    const int w = shot.width, h = shot.height;
    ASSERT_GT(w, 200) << "no screenshot";
    const int box = (w - 40 - 24) / 3;
    const int rowMid = 156 + 48;
    const Rgb indigo{0x43, 0x38, 0xCA}, sky{0x0E, 0xA5, 0xE9}, orange{0xF9, 0x73, 0x16}, green{0x10, 0xB9, 0x81},
        ink{0x11, 0x18, 0x27}, paper{0xF4, 0xF5, 0xF7}, white{0xFF, 0xFF, 0xFF};
    const struct {
        const char *what;
        int x, y;
        Rgb colour;
        int tolerance;
    } spots[] = {
        {"the root's background, under its padding", 5, 5, paper, 1},
        {"the header's gradient, its left end", 30, 80, indigo, 16},
        {"the header's gradient, its right end", w - 30, 80, sky, 16},
        {"the orange box", 20 + box / 2, rowMid, orange, 6},
        {"the bordered box", 20 + box + 12 + box / 2, rowMid, white, 6},
        {"the border, inside the box's edge", 20 + box + 12 + 1, rowMid, indigo, 24},
        {"the raised box", w - 20 - box / 2, rowMid, green, 6},
        {"the counter card, right of its label", w / 2 + 40, 304, white, 6},
        {"the counter's badge", w - 60, 304, indigo, 6},
        {"the notes button, left of its centred label", 40, h - 46, ink, 6},
    };
    for (const auto &s : spots) {
        const std::array<int, 4> p = shot.at(s.x, s.y);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(p[c], s.colour[c], s.tolerance)
                << s.what << " at " << s.x << "," << s.y << ": " << p[0] << "," << p[1] << "," << p[2];
        }
    }
    // The raised box casts a shadow below it; the flat one beside it none.
    const std::array<int, 4> shaded = shot.at(w - 20 - box / 2, 252 + 4);
    const std::array<int, 4> flat = shot.at(20 + box / 2, 252 + 4);
    EXPECT_NEAR(flat[1], paper[1], 2);
    EXPECT_LT(shaded[1], flat[1] - 10) << "no shadow under the raised box";
}

TEST(NativeStart, TheRunCommandShowsTheSplashThenTheNativeScreenAndEnds)
{
    const fs::path shot = g_root / "native.png";
    // Without a display; ended (with Xvfb) should it still run after four
    // minutes.
    const ferro::test::ProgramRun run = ferro::test::runShell(
        "env -u DISPLAY -u WAYLAND_DISPLAY FERROVANE_BUILD_DIR='" FERRO_BUILD_DIR "' FERROVANE_HOME='" +
        (g_root / "home").string() + "' FERROVANE_TMP_DIR='" + (g_root / "tmp").string() + "' FERROVANE_SCREENSHOT='" +
        shot.string() + "' timeout -k 10 240 bash '" FERRO_SOURCE_DIR "/scripts/run.sh' --native");
    // It ends by itself after the screenshot, PHP's screen loop left.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string &output = run.output;
    EXPECT_TRUE(ferro::test::inOrder(
        output, {"[BootPlanner] Boot plan for /native: FERRO_DIRECT (7 ferro patterns)",
                 "[FerroBoot] 🚀 Direct ferro dispatch: /native", "FerroElementBridge: first publish",
                 // The splash leaves only now, with the native screen shown.
                 "📱 AppState: marking as initialized", "📸 First page saved to " + shot.string(),
                 "[FerroBoot] Ferro session exited: status=204 location=nil"}));
    EXPECT_TRUE(
        ferro::test::inOrder(output, {"TRACE[15]: ferro-direct boot — WebView withheld", "📱 AppState: ready to load"}));
    EXPECT_EQ(output.find("🌐 Loading"), std::string::npos) << "the web view loaded a page\n" << output;
    expectNativeScreen(ferro::test::loadPng(shot));
}

} // namespace
