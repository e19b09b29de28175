// The in-tree chrome end to end: a test route of the real example app
// publishes a top bar, a bottom navigation and a modal; XTest clicks them
// and the events PHP received are read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "main_loop.h"
#include "modal_renderer.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::NativeHarness;

// Registered while statics are initialised, so before the tests run; GoogleTest takes ownership of
// the environment and deletes it, so nothing here may.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

// 'from' is an events().size() taken before the input under test, so the result holds just what
// arrived after it.
std::vector<nlohmann::json> eventsSince(std::size_t from)
{
    std::vector<nlohmann::json> all = harness().events();
    // The clamp keeps the start iterator inside the copy: a mark beyond the end gives an empty
    // list.
    return {all.begin() + std::min(from, all.size()), all.end()};
}

// Both fields must match. They are read from const json, where operator[] adds no missing key, so
// each event has to carry "type" and "node_id".
int count(const std::vector<nlohmann::json> &events, int type, uint32_t node)
{
    int n = 0;
    for (const nlohmann::json &e : events) {
        n += e["type"] == type && e["node_id"] == node ? 1 : 0;
    }
    return n;
}

// A fixed wait, since the absence of a further event is no condition to poll for; the exact counts
// checked after it depend on it.
void settleEvents() { test::spinFor(600ms); } // what might still be sent has arrived

// Named widgets below 'from', in order.
void named(GtkWidget *from, const char *name, std::vector<GtkWidget *> &out)
{
    if (g_strcmp0(gtk_widget_get_name(from), name) == 0) {
        out.push_back(from);
    }
    // The search goes on below a match too, parents before their children and siblings in order,
    // so an index into 'out' follows the widget tree.
    for (GtkWidget *c = gtk_widget_get_first_child(from); c; c = gtk_widget_get_next_sibling(c)) {
        named(c, name, out);
    }
}

GtkWidget *first(GtkWidget *from, const char *name)
{
    std::vector<GtkWidget *> out;
    named(from, name, out);
    return out.empty() ? nullptr : out.front();
}

// In window coordinates, which are also those of the pixels from draw(). A failed computation
// marks the test failed but does not stop it.
graphene_rect_t boxOf(GtkWidget *w)
{
    graphene_rect_t r{};
    EXPECT_TRUE(gtk_widget_compute_bounds(w, harness().window(), &r));
    return r;
}

// The share is taken over the whole box, so unpainted corners lower it: 45 red pixels in a 10 x 10
// box give 0.45. An empty box gives 0 rather than a division by zero.
double redShare(GtkWidget *w)
{
    const graphene_rect_t r = boxOf(w);
    const test::Pixels px = harness().draw();
    int red = 0, all = 0;
    for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y) {
        for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x) {
            const auto p = px.at(x, y);
            red += (p[0] > 200 && p[1] < 90 && p[2] < 90) ? 1 : 0;
            ++all;
        }
    }
    return all ? double(red) / all : 0;
}

TEST(NativeChrome, TopBarSendsBackAndActionPressesAndDrawsItsRule)
{
    NativeHarness &h = harness();
    h.open("/_test/native/chrome");
    ASSERT_TRUE(h.waitForScreen(1));
    GtkWidget *bar = h.view(41)->contentWidget();
    std::vector<GtkWidget *> actions;
    named(bar, "ferro-top-bar-action", actions);
    ASSERT_EQ(actions.size(), 2u) << "only the two actions are drawn, not the text child";
    GtkWidget *back = first(bar, "ferro-top-bar-back");
    ASSERT_NE(back, nullptr);

    std::size_t mark = h.events().size();
    ASSERT_TRUE(h.clickWidget(back));
    // Clicked between the two that do send, so a stray event from it would make three below.
    ASSERT_TRUE(h.clickWidget(actions[1])); // no callback: nothing
    ASSERT_TRUE(h.clickWidget(actions[0]));
    // The subtitle is looked up anew on each poll, so the wait holds no pointer to a label that a
    // republish might replace.
    ASSERT_TRUE(h.waitFor([&] {
        GtkWidget *subtitle = first(h.view(41)->contentWidget(), "ferro-top-bar-subtitle");
        return subtitle && std::string(gtk_label_get_text(GTK_LABEL(subtitle))) == "Shared 1 times";
    })) << "PHP's republished subtitle not shown";
    settleEvents();
    const std::vector<nlohmann::json> sent = eventsSince(mark);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(count(sent, 8, 0), 1) << "one system-back event per press of the back button";
    EXPECT_EQ(sent[0]["callback_id"], 0);
    EXPECT_EQ(count(sent, 0, 42), 1);
    // Read from the tree shown after the republish, so the action's callback id has to be the same
    // there as when it was pressed.
    EXPECT_EQ(sent[1]["callback_id"], h.view(41)->node()->children().at(0)->onPress);

    // Elevation 8: a 2 px rule, darker than the bar above it.
    const graphene_rect_t r = boxOf(h.view(41)->contentWidget());
    const test::Pixels px = h.draw();
    // 'bottom' is one past the last row: with a bar ending at 56, row 55 is in the rule and row 52
    // is above both of its pixels.
    const int x = int(r.origin.x + r.size.width / 2), bottom = int(r.origin.y + r.size.height);
    const auto rule = px.at(x, bottom - 1), barColour = px.at(x, bottom - 4);
    EXPECT_LT(rule[0], barColour[0] - 15) << "no rule along the bar's bottom";
    EXPECT_NEAR(barColour[0], 0xEE, 4);
    EXPECT_TRUE(h.leave());
}

TEST(NativeChrome, BottomNavigationDrawsBadgesAndSendsItsItemsPresses)
{
    NativeHarness &h = harness();
    h.open("/_test/native/chrome");
    ASSERT_TRUE(h.waitForScreen(1));
    GtkWidget *nav = h.view(45)->contentWidget();
    GtkWidget *badge = first(nav, "ferro-nav-badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(badge)), "5");
    EXPECT_GT(redShare(badge), 0.4) << "no red capsule";
    GtkWidget *dot = first(nav, "ferro-nav-dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_GT(redShare(dot), 0.4) << "no red dot";

    std::vector<GtkWidget *> items;
    named(nav, "ferro-bottom-nav-item", items);
    ASSERT_EQ(items.size(), 3u);
    const std::size_t mark = h.events().size();
    ASSERT_TRUE(h.clickWidget(items[0])); // no callback
    ASSERT_TRUE(h.clickWidget(items[1]));
    // Polls the node's props, not a label widget: they change once the host has taken PHP's new
    // tree.
    ASSERT_TRUE(
        h.waitFor([&] { return h.view(45)->node()->children().at(1)->props.getString("label") == "Alerts 1"; }));
    settleEvents();
    const std::vector<nlohmann::json> sent = eventsSince(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(count(sent, 0, 452), 1);
    EXPECT_TRUE(h.leave());
}

TEST(NativeChrome, ModalCoversTheWindowBlocksInputAndSendsItsDismissTwiceWhenClosed)
{
    NativeHarness &h = harness();
    h.open("/_test/native/chrome");
    ASSERT_TRUE(h.waitForScreen(1));
    GtkWidget *anchor = h.view(44)->contentWidget();
    EXPECT_EQ(modalCoverOf(anchor), nullptr) << "shown while PHP says not visible";
    const graphene_rect_t inPlace = boxOf(h.widget(44));
    // The product is 0 as soon as either side is, so a zero-height box of full width passes as
    // well.
    EXPECT_EQ(inPlace.size.width * inPlace.size.height, 0) << "the modal takes room in its parent";

    ASSERT_TRUE(h.click(43));
    // The cover's existence is not enough; the wait also needs it laid out at the window's full
    // size. Rounding absorbs fractional bounds.
    ASSERT_TRUE(h.waitFor([&] {
        GtkWidget *cover = modalCoverOf(anchor);
        if (!cover) {
            return false;
        }
        const graphene_rect_t r = boxOf(cover);
        return std::lround(r.size.width) == NativeHarness::kWidth &&
               std::lround(r.size.height) == NativeHarness::kHeight;
    })) << "no cover over the window";
    test::spinFor(400ms); // the slide-up has ended
    const test::Pixels shown = h.draw();
    const Argb background = FerroUITheme::shared().resolve(ColorScheme::light).background;
    const auto px = shown.at(200, 600);
    // Compares the red channel alone, bits 16 to 23: 0xFF336699 would give 0x33, which is 51.
    EXPECT_NEAR(px[0], int((background >> 16) & 0xFF), 6) << "the cover is not on the theme's background";
    const graphene_rect_t child = boxOf(h.widget(441));
    const auto green = shown.at(int(child.origin.x + child.size.width / 2),
                                int(child.origin.y + child.size.height / 2));
    EXPECT_TRUE(green[0] < 40 && green[1] > 140 && green[2] < 40) << "the modal's child is not drawn on the cover";

    // What lies below the cover takes no click.
    const uint32_t onDismiss = static_cast<uint32_t>(h.view(44)->node()->props.getCallbackId("on_dismiss"));
    std::size_t mark = h.events().size();
    std::vector<GtkWidget *> actions;
    named(h.view(41)->contentWidget(), "ferro-top-bar-action", actions);
    // A true result means the click was made, not that the widget took it; the empty event list
    // below is what shows the cover held it back.
    ASSERT_TRUE(h.clickWidget(actions.at(0)));
    ASSERT_TRUE(h.click(43));
    settleEvents();
    EXPECT_TRUE(eventsSince(mark).empty()) << "input went through the cover";

    // The close tap sends at once and the cover stays until PHP hides it;
    // when it has gone, the press comes once more.
    ASSERT_TRUE(h.clickWidget(modalCloseButtonOf(anchor)));
    ASSERT_TRUE(h.waitFor([&] { return modalCoverOf(anchor) == nullptr; }, 10s)) << "the cover stayed";
    settleEvents();
    // The mark from before the blocked clicks still serves, as nothing was recorded since.
    const std::vector<nlohmann::json> sent = eventsSince(mark);
    ASSERT_EQ(count(sent, 0, 44), 2) << "a close tap and the cover going away are two dismiss presses";
    // Goes over all events since the mark, not just those of node 44, so one with another callback
    // fails here.
    for (const nlohmann::json &e : sent) {
        EXPECT_EQ(e["callback_id"], onDismiss);
    }
    mark = h.events().size();
    // The same button that stayed silent under the cover; the pointer was collected then, so it
    // relies on the bar's widgets outliving the republish that hid the modal.
    ASSERT_TRUE(h.clickWidget(actions.at(0)));
    ASSERT_TRUE(h.waitForEvents(mark + 1)) << "the screen takes input again";
    EXPECT_TRUE(h.leave());
}

} // namespace
} // namespace ferro
