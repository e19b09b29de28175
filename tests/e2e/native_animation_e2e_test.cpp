// Node animations end to end, with the GSK cairo renderer under Xvfb: a
// route of the real example app ("_test/native/animation") publishes
// animated and shared-value-bound nodes from PHP; a click through XTest
// makes PHP republish a new translation, which the host animates on the
// frame clock to where the next click finds the node; a shared-value write
// moves the node PHP bound to it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "shared_value_store.h"

namespace ferro {
namespace {

using test::NativeHarness;
using test::WidgetBounds;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

bool isColour(const std::array<int, 4> &p, int r, int g, int b)
{
    return std::abs(p[0] - r) <= 16 && std::abs(p[1] - g) <= 16 && std::abs(p[2] - b) <= 16;
}

int xOf(uint32_t id) { return harness().bounds(id) ? harness().bounds(id)->x : -1; }

// One visit of the screen (a second one would publish a tree identical to
// the last, which the extension skips).
TEST(NativeAnimation, PressedNodeSlidesAndBoundNodeFollowsItsSharedValue)
{
    NativeHarness &h = harness();
    SharedValueStore::shared().set(77, 0);
    h.open("/_test/native/animation");
    ASSERT_TRUE(h.waitForScreen(1)) << "no animation screen";
    const WidgetBounds start = *h.bounds(2);
    ASSERT_EQ(start.width, 80);

    const std::size_t seen = h.events().size();
    ASSERT_TRUE(h.click(2));
    ASSERT_TRUE(h.waitFor([&] { return xOf(2) == start.x + 120; })) << "at x " << xOf(2);
    ASSERT_EQ(h.events().size(), seen + 1);
    EXPECT_EQ(h.events().back()["node_id"], 2);
    const test::Pixels moved = h.draw();
    EXPECT_TRUE(isColour(moved.at(start.centreX() + 120, start.centreY()), 255, 0, 0));
    EXPECT_TRUE(isColour(moved.at(start.centreX(), start.centreY()), 255, 255, 255));

    // The click lands where the node is drawn now, and PHP slides it back.
    ASSERT_TRUE(h.click(2));
    ASSERT_TRUE(h.waitForEvents(seen + 2)) << "the moved node took no press";
    EXPECT_EQ(h.events().back()["node_id"], 2);
    ASSERT_TRUE(h.waitFor([&] { return xOf(2) == start.x; })) << "at x " << xOf(2);

    // The binding PHP published follows the store's writes.
    const WidgetBounds bound = *h.bounds(3);
    SharedValueStore::shared().set(77, 25);
    ASSERT_TRUE(h.waitFor([&] { return h.bounds(3) && h.bounds(3)->y == bound.y + 50; }))
        << "at y " << (h.bounds(3) ? h.bounds(3)->y : -1);
    EXPECT_TRUE(isColour(h.draw().at(bound.centreX(), bound.centreY() + 50), 0, 0, 255));
    ASSERT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
