// Scrolling containers and the pressable's menu end to end: a route of the
// real example app ("_test/native/containers") publishes them from PHP;
// XTest input opens the menu and picks an entry, refreshes with F5, and
// asks PHP for one more chat message; PHP's records and its republished
// trees show what it received.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "pressable_renderer.h"
#include "scroll_renderers.h"

namespace ferro {
namespace {

using test::NativeHarness;
using test::WidgetBounds;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

std::string textOf(uint32_t id)
{
    NodeView *v = harness().view(id);
    return v ? v->node()->props.getString("text") : "";
}

GtkWidget *contentOf(uint32_t id)
{
    NodeView *v = harness().view(id);
    return v ? v->contentWidget() : nullptr;
}

double belowEnd(uint32_t id)
{
    GtkAdjustment *a = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolledWindowOf(contentOf(id))));
    return gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a) - gtk_adjustment_get_value(a);
}

// One visit of the screen (a second one would publish a tree identical to
// the last, which the extension skips).
TEST(NativeContainers, MenuRefreshChatAndGridFromPhpAndBack)
{
    NativeHarness &h = harness();
    h.open("/_test/native/containers");
    ASSERT_TRUE(h.waitForScreen(1)) << "no containers screen";

    // The grid's cells by node id: 3 tracks of (400 - 2 x 8) / 3 across
    // the window, rows 8 apart, below the pressables (60 + 40) and the chat
    // (150).
    const WidgetBounds grid = *h.bounds(7);
    EXPECT_EQ(grid, (WidgetBounds{0, 250, 400, 120}));
    for (int k = 0; k < 6; ++k) {
        const auto cell = h.bounds(70 + uint32_t(k));
        ASSERT_TRUE(cell) << "cell " << k;
        EXPECT_EQ(*cell, (WidgetBounds{(k % 3) * 136, 250 + (k / 3) * 48, 128, 40})) << "cell " << k;
    }

    // The chat shows its end from the start.
    ASSERT_TRUE(h.waitFor([] { return std::abs(belowEnd(5)) < 1; })) << "chat not at its end";

    // The menu: a click opens it, its first entry sends the press with the
    // entry's own callback and node id, and PHP shows the count.
    EXPECT_EQ(textOf(31), "Shared 0");
    ASSERT_TRUE(h.click(3));
    GtkWidget *popover = pressableMenuOf(contentOf(3));
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(h.waitFor([&] { return gtk_widget_get_mapped(popover); })) << "menu did not open";
    GtkWidget *share = gtk_widget_get_first_child(gtk_popover_get_child(GTK_POPOVER(popover)));
    const uint32_t shareCallback = h.view(40)->node()->onPress;
    ASSERT_NE(shareCallback, 0u);
    std::size_t seen = h.events().size();
    ASSERT_TRUE(h.clickWidget(share));
    ASSERT_TRUE(h.waitForEvents(seen + 1));
    EXPECT_EQ(h.events()[seen]["route"], "containers");
    EXPECT_EQ(h.events()[seen]["callback_id"], shareCallback);
    EXPECT_EQ(h.events()[seen]["node_id"], 40);
    EXPECT_TRUE(h.waitFor([] { return textOf(31) == "Shared 1"; })) << textOf(31);

    // F5 with focus inside the refreshable: one press of its own id, the
    // spinner shows, and goes after its time.
    GtkWidget *spinner = refreshSpinnerOf(contentOf(9));
    ASSERT_NE(spinner, nullptr);
    ASSERT_TRUE(h.click(92));
    seen = h.events().size();
    ASSERT_TRUE(h.key("F5"));
    ASSERT_TRUE(h.waitForEvents(seen + 1));
    EXPECT_EQ(h.events()[seen]["node_id"], 9);
    EXPECT_EQ(h.events()[seen]["callback_id"], h.view(9)->node()->props.getCallbackId("on_refresh"));
    EXPECT_TRUE(gtk_widget_get_visible(spinner));
    EXPECT_TRUE(h.waitFor([] { return textOf(91) == "Refreshed 1"; })) << textOf(91);
    EXPECT_TRUE(h.waitFor([&] { return !gtk_widget_get_visible(spinner); })) << "spinner stayed";
    test::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(h.events().size(), seen + 1) << "one press per refresh";

    // PHP appends a message: the chat eases to its new end, and the
    // carousel's label, republished empty, is taken back.
    GtkAccessible *carousel = GTK_ACCESSIBLE(scrolledWindowOf(contentOf(8)));
    char *mismatch = gtk_test_accessible_check_property(carousel, GTK_ACCESSIBLE_PROPERTY_LABEL, "Cards");
    EXPECT_EQ(mismatch, nullptr) << mismatch;
    g_free(mismatch);
    GtkAdjustment *chat = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolledWindowOf(contentOf(5))));
    const double upper = gtk_adjustment_get_upper(chat);
    ASSERT_TRUE(h.click(6));
    ASSERT_TRUE(h.waitFor([&] { return h.view(513) != nullptr; })) << "no new message";
    EXPECT_EQ(h.view(8)->node()->props.getString("a11y_label"), "");
    EXPECT_EQ(GTK_ACCESSIBLE(scrolledWindowOf(contentOf(8))), carousel) << "the carousel was built anew";
    EXPECT_FALSE(gtk_test_accessible_has_property(carousel, GTK_ACCESSIBLE_PROPERTY_LABEL))
        << "the emptied label stayed";
    EXPECT_TRUE(h.waitFor([&] { return gtk_adjustment_get_upper(chat) == upper + 40 && std::abs(belowEnd(5)) < 1; }))
        << "upper " << gtk_adjustment_get_upper(chat) << ", " << belowEnd(5) << " above the end";
    EXPECT_GT(h.bounds(513)->y, h.bounds(5)->y) << "the new message shows in the chat";
    EXPECT_LE(h.bounds(513)->y + 40, h.bounds(5)->y + 150 + 1);

    ASSERT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
