// The virtual list and the bottom sheet end to end: routes of the real
// example app publish them from PHP; the list asks PHP for the window of
// rows on screen and draws what PHP republishes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bottom_sheet_renderer.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "theme_tokens.h"
#include "virtual_list_renderer.h"

namespace ferro {
namespace {

using test::NativeHarness;
using test::WidgetBounds;

// Drives two PHP-published screens in a real window and checks them from three sides: the GTK
// widgets found through probes, the pixels drawn, and the log of events sent to PHP. Both tests
// share one harness and address nodes by the fixed ids their routes publish. A step sends input,
// waits for its event, then waits for PHP's republished props, because the answer arrives
// asynchronously. Event counts taken beforehand serve as the index of the next event.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

GtkWidget *contentOf(uint32_t id)
{
    NodeView *v = harness().view(id);
    return v ? v->contentWidget() : nullptr;
}

TEST(NativeLists, VirtualListAsksForTheWindowOnScreenAndDrawsWhatPhpPublishes)
{
    NativeHarness &h = harness();
    h.open("/_test/native/virtual");
    ASSERT_TRUE(h.waitForScreen(1)) << "no virtual list screen";
    // The probe is taken once and its scrolled widget is used again after PHP republishes, so the
    // test also relies on the list keeping that widget.
    const VirtualListProbe list = virtualListProbe(contentOf(2));
    ASSERT_NE(list.list, nullptr);
    EXPECT_EQ(list.drawnRows, 10000);
    const WidgetBounds box = *h.bounds(2);
    // The list fills the window from 0,0, so window pixels and list coordinates agree in the
    // checks below.
    ASSERT_EQ(box, (WidgetBounds{0, 0, NativeHarness::kWidth, NativeHarness::kHeight}));

    // Rows 0..12 are on screen and inside the published window: no request.
    NodeView *first = virtualListRow(list.scrolled, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->node()->children().at(0)->props.getString("text"), "Row 0");
    const std::size_t before = h.events().size();

    // Row 5,000 at the top: placeholders first, in the sixth grey.
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list.scrolled));
    // Rows are 56 px high, so 5000 * 56 = 280000 puts the top edge of row 5000 at the top of the
    // list.
    gtk_adjustment_set_value(adj, 5000.0 * 56);
    ASSERT_TRUE(h.settle());
    // Row 5006 covers y 336 to 391, which makes its middle 364.
    const int rowY = 6 * 56 + 28; // row 5006's middle
    EXPECT_TRUE(test::near(h.draw().at(200, rowY), 0xF2, 0xF2, 0xF7, 6)) << "no placeholder where no row is published";
    EXPECT_EQ(virtualListRow(list.scrolled, 5006), nullptr);
    EXPECT_EQ(h.events().size(), before) << "asked before the rows had been still";

    // One request for the rows on screen (5000..5012) widened by 30 rows.
    ASSERT_TRUE(h.waitForEvents(before + 1));
    const nlohmann::json request = h.events().at(before);
    EXPECT_EQ(request["route"], "virtual");
    EXPECT_EQ(request["node_id"], 2);
    EXPECT_EQ(request["callback_id"], h.view(2)->node()->props.getCallbackId("on_window_change"));
    // Both ends are inclusive: 5000 - 30 = 4970 and 5012 + 30 = 5042.
    EXPECT_EQ(request["text"], "4970,5042");

    // PHP republishes rows 4970..5042: the rows replace the placeholders.
    ASSERT_TRUE(h.waitFor([&] { return virtualListRow(list.scrolled, 5006) != nullptr; }));
    EXPECT_EQ(h.view(2)->node()->props.getInt("window_from"), 4970);
    NodeView *row = virtualListRow(list.scrolled, 5006);
    EXPECT_EQ(row->node()->id, 105006u);
    EXPECT_EQ(row->node()->children().at(0)->props.getString("text"), "Row 5006");
    // Neighbouring rows differ in colour, so a list drawn one row too high or too low fails here
    // or on the next check.
    EXPECT_TRUE(test::near(h.draw().at(200, rowY), 0xCC, 0x66, 0x33, 6)) << "row 5006 not drawn in its colour";
    EXPECT_TRUE(test::near(h.draw().at(200, rowY + 56), 0x33, 0x66, 0xCC, 6)) << "row 5007 not drawn in its colour";
    // 280000 is exact as a double, so plain equality catches even a fraction of a pixel of
    // movement.
    EXPECT_EQ(gtk_adjustment_get_value(adj), 5000.0 * 56) << "the republished window moved the list";
    EXPECT_TRUE(h.leave());
}

// Gives the panel's place in window coordinates, the same ones the pixel checks use, or nothing
// when GTK cannot relate the panel to the window. Rounding is needed because positions can be
// fractional during the slide.
std::optional<WidgetBounds> panelBounds(GtkWidget *panel)
{
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(panel, harness().window(), &r)) {
        return std::nullopt;
    }
    return WidgetBounds{int(std::lround(r.origin.x)), int(std::lround(r.origin.y)), int(std::lround(r.size.width)),
                        int(std::lround(r.size.height))};
}

TEST(NativeLists, SheetOpensAtMediumAndEscapeOrTheScrimDismissesIt)
{
    NativeHarness &h = harness();
    h.open("/_test/native/sheet");
    ASSERT_TRUE(h.waitForScreen(1)) << "no sheet screen";
    GtkWidget *anchor = contentOf(4);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(bottomSheetProbe(anchor).layer, nullptr) << "presented while PHP says not visible";
    // Read once before the first opening and compared in both rounds, so the id has to survive
    // PHP's republishing.
    const uint32_t dismissCb = static_cast<uint32_t>(h.view(4)->node()->props.getCallbackId("on_dismiss"));
    const Argb surface = FerroUITheme::shared().resolve(ColorScheme::light).surface;
    // The colour holds red, green and blue in its lower three bytes: 0xFF112233 would give 0x11,
    // 0x22 and 0x33.
    const int sr = (surface >> 16) & 0xFF, sg = (surface >> 8) & 0xFF, sb = surface & 0xFF;

    // PHP labels the sheet while it is open and empties the label again
    // when it closes: the emptied label is taken back.
    GtkAccessible *panel = GTK_ACCESSIBLE(bottomSheetProbe(anchor).panel);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(gtk_test_accessible_has_property(panel, GTK_ACCESSIBLE_PROPERTY_LABEL));

    // The second round also proves that a dismissed sheet can be opened again.
    for (const char *way : {"Escape", "scrim"}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(h.click(3));
        ASSERT_TRUE(h.waitFor([&] { return h.view(4)->node()->props.getBool("visible"); }));
        const BottomSheetProbe sheet = bottomSheetProbe(anchor);
        ASSERT_NE(sheet.layer, nullptr);
        // The panel outlives each closing, which is why the pointer taken before the loop still
        // serves the label checks.
        ASSERT_EQ(GTK_ACCESSIBLE(sheet.panel), panel);
        // Returns null on a match, otherwise a newly allocated description that the caller frees;
        // g_free accepts null.
        char *mismatch = gtk_test_accessible_check_property(panel, GTK_ACCESSIBLE_PROPERTY_LABEL, "Details");
        EXPECT_EQ(mismatch, nullptr) << mismatch;
        g_free(mismatch);
        // Medium: half of the 720 px layer, after the slide.
        ASSERT_TRUE(h.waitFor([&] {
            auto b = panelBounds(sheet.panel);
            // Half of 720 is 360, for the top edge as well as the height; polling with 2 px of
            // tolerance waits out the slide.
            return b && std::abs(b->y - 360) <= 2 && std::abs(b->height - 360) <= 2;
        })) << *panelBounds(sheet.panel);
        const auto px = h.draw();
        EXPECT_TRUE(test::near(px.at(200, 600), sr, sg, sb, 6)) << "panel not in the surface colour";
        EXPECT_TRUE(test::near(px.at(60, 360 + 20), 0x00, 0xAA, 0x00, 6))
            << "the sheet's child is not at its top leading corner";
        EXPECT_TRUE(test::near(px.at(200, 20), 0xB3, 0xB3, 0xB3, 6)) << "no scrim over the screen";

        // Counted only once the sheet is open, so the press that opened it is not taken for the
        // dismissal.
        const std::size_t before = h.events().size();
        if (std::string(way) == "Escape") {
            ASSERT_TRUE(h.key("Escape"));
        } else {
            ASSERT_TRUE(h.click(3)); // under the scrim: the scrim takes it
        }
        ASSERT_TRUE(h.waitForEvents(before + 1));
        const nlohmann::json dismissed = h.events().at(before);
        EXPECT_EQ(dismissed["node_id"], 4);
        EXPECT_EQ(dismissed["callback_id"], dismissCb);
        ASSERT_TRUE(h.waitFor([&] { return !h.view(4)->node()->props.getBool("visible"); }))
            << "PHP did not publish the sheet closed";
        // PHP's closed state comes first and the layer goes later, so its removal needs a wait of
        // its own.
        EXPECT_TRUE(h.waitFor([&] { return bottomSheetProbe(anchor).layer == nullptr; })) << "the layer stayed";
        EXPECT_FALSE(gtk_test_accessible_has_property(panel, GTK_ACCESSIBLE_PROPERTY_LABEL))
            << "the emptied label stayed";
        // Gives a stray second event time to arrive before the count is checked.
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(h.events().size(), before + 1) << "the scrim's click reached the pressable too";
    }
    EXPECT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
