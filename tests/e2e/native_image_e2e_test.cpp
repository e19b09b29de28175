// Images end to end, with the GSK cairo renderer under Xvfb: a route of the
// real example app ("_test/native/images") publishes image nodes of a file
// it wrote into its storage, a data: URL, a download from a loopback server
// of this test, a missing file and a file outside the app's folders; the
// host draws the first three in their fitted rectangles with rounded
// corners and the other two as nothing, printing and logging nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "capture_output.h"
#include "debug_logger.h"
#include "files.h"
#include "image_renderer.h"
#include "loopback_http.h"
#include "native_harness.h"
#include "node_widget.h"

namespace ferro {
namespace {

using test::NativeHarness;

const char *kPng =
    "iVBORw0KGgoAAAANSUhEUgAAACgAAAAUCAIAAABwJOjsAAAAJ0lEQVR42mP4z8BANqJA63+GUYtHLR61eNTiUYtHLR61eNTikWMxAG"
    "DtHQ7V1k7XAAAAAElFTkSuQmCC";

bool isColour(const std::array<int, 4> &p, int r, int g, int b, int tolerance = 24)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

int count(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

TEST(NativeImages, SourcesOfEveryKindDrawFittedAndRoundedOrNothing)
{
    NativeHarness h;
    std::string error;
    ASSERT_TRUE(h.start(&error)) << error;
    ASSERT_STREQ(getenv("GSK_RENDERER"), "cairo") << "the pixel checks are the cairo renderer's";

    gsize size = 0;
    guchar *png = g_base64_decode(kPng, &size);
    test::LoopbackHttpServer server({{"/picture.png", std::string(reinterpret_cast<char *>(png), size)}});
    g_free(png);

    const uint32_t ids[] = {2, 3, 4, 5, 6};
    auto phase = [&](uint32_t id) {
        NodeView *v = h.view(id);
        return v ? imageWidgetPhase(v->contentWidget()) : ImagePhase::empty;
    };
    const std::string debugLog = DebugLogger::shared().getLogPath();
    const std::uintmax_t debugLogSize = std::filesystem::exists(debugLog) ? std::filesystem::file_size(debugLog) : 0;
    std::string printed;
    printed += test::captureStderr([&] {
        printed += test::captureStdout([&] {
            h.open("/_test/native/images?http=" + server.url("/picture.png"));
            ASSERT_TRUE(h.waitForScreen(1)) << "no image screen";
            ASSERT_TRUE(h.waitFor([&] {
                for (uint32_t id : ids) {
                    if (phase(id) == ImagePhase::loading || phase(id) == ImagePhase::empty) {
                        return false;
                    }
                }
                return true;
            })) << "the images did not settle";
        });
    });
    const test::Pixels d = h.draw();
    for (uint32_t id : {2u, 3u, 4u}) {
        SCOPED_TRACE("image " + std::to_string(id));
        ASSERT_EQ(phase(id), ImagePhase::loaded);
        const auto b = *h.bounds(id);
        ASSERT_EQ(b.width, 100);
        ASSERT_EQ(b.height, 100);
        // Fitted: 100x50 in the middle of the frame, rounded by 12.
        EXPECT_TRUE(isColour(d.at(b.x + 25, b.y + 50), 255, 0, 0));
        EXPECT_TRUE(isColour(d.at(b.x + 75, b.y + 50), 0, 0, 255));
        EXPECT_TRUE(isColour(d.at(b.x + 50, b.y + 10), 255, 255, 255)) << "above the fitted rect";
        EXPECT_TRUE(isColour(d.at(b.x + 1, b.y + 26), 255, 255, 255)) << "a rounded corner";
        EXPECT_TRUE(isColour(d.at(b.x + 98, b.y + 74), 255, 255, 255)) << "a rounded corner";
        EXPECT_TRUE(isColour(d.at(b.x + 1, b.y + 50), 255, 0, 0)) << "the edge between the corners";
    }
    for (uint32_t id : {5u, 6u}) {
        SCOPED_TRACE("image " + std::to_string(id));
        EXPECT_EQ(phase(id), ImagePhase::failed);
        const auto b = *h.bounds(id);
        for (int y = b.y + 2; y < b.y + b.height - 2; y += 4) {
            for (int x = b.x + 2; x < b.x + b.width - 2; x += 4) {
                ASSERT_TRUE(isColour(d.at(x, y), 255, 255, 255, 4)) << "drawn at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(server.requests("/picture.png"), 1);
    // Each failure has its reason, and none is printed or written to the
    // debug log.
    EXPECT_EQ(count(imageWidgetFailure(h.view(5)->contentWidget()), "e2e-missing.png cannot be read"), 1);
    EXPECT_EQ(count(imageWidgetFailure(h.view(6)->contentWidget()), "/etc/passwd is outside the app's folders"), 1);
    for (const char *needle : {"e2e-missing", "/etc/passwd", "FerroUIImage", "outside the app"}) {
        EXPECT_EQ(count(printed, needle), 0) << needle << " in: " << printed;
        const std::string logged = std::filesystem::exists(debugLog) ? test::readFile(debugLog).substr(debugLogSize)
                                                                     : std::string();
        EXPECT_EQ(count(logged, needle), 0) << needle << " in the debug log: " << logged;
    }
    EXPECT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
