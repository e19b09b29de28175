// Native screens when the app's PHP fails, end to end on the real example
// app (routes/test.php, "_test/native/..."): an exception in a callback or
// a rebuild, a tree the region refuses, a link to the app. The screen's loop
// must live on: the failure reaches laravel.log and shows on a card over the
// last good tree, and taps keep reaching PHP.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "element_bridge.h"
#include "files.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"

namespace ferro {
namespace {

using test::NativeHarness;

// Each test's route loop ends with the test, whichever way the test ends.
struct Leave {
    ~Leave() { test::harness().leave(); }
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

// The card's node ids (Screen::FAILURE_NODE_ID and the ones after it).
constexpr uint32_t kCard = 4294967000u;
constexpr uint32_t kCardBox = kCard + 1, kCardClass = kCard + 3, kCardMessage = kCard + 4, kCardWhere = kCard + 5,
                   kCardBack = kCard + 6;

// A node view on show anywhere in the window, the floating overlay's
// included (its nodes hang under the root's hosts, not under the root's node
// view).
NodeView *findNode(GtkWidget *top, uint32_t id)
{
    if (!gtk_widget_is_drawable(top)) {
        return nullptr;
    }
    if (NodeView *v = nodeViewOf(top); v && v->id() == id) {
        return v;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(top); c; c = gtk_widget_get_next_sibling(c)) {
        if (NodeView *found = findNode(c, id)) {
            return found;
        }
    }
    return nullptr;
}

NodeView *node(uint32_t id) { return findNode(harness().window(), id); }

GtkWidget *widgetOf(uint32_t id)
{
    NodeView *v = node(id);
    return v ? nodeViewWidget(*v) : nullptr;
}

std::string textOf(uint32_t id)
{
    NodeView *v = node(id);
    return v ? v->node()->props.getString("text") : std::string();
}

bool cardShown()
{
    GtkWidget *w = widgetOf(kCardBox);
    return w && gtk_widget_is_drawable(w);
}

// The card's GtkButton (the node widget around it may be wider).
GtkWidget *backButton()
{
    std::vector<GtkWidget *> pending;
    if (GtkWidget *w = widgetOf(kCardBack)) {
        pending.push_back(w);
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (GTK_IS_BUTTON(pending[i])) {
            return pending[i];
        }
        for (GtkWidget *c = gtk_widget_get_first_child(pending[i]); c; c = gtk_widget_get_next_sibling(c)) {
            pending.push_back(c);
        }
    }
    return nullptr;
}

test::WidgetBounds boundsOf(GtkWidget *w)
{
    graphene_rect_t r{};
    EXPECT_TRUE(gtk_widget_compute_bounds(w, harness().window(), &r));
    return {int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height)};
}

std::string laravelLog() { return test::readFile(harness().supportDir() / "storage/logs/laravel.log"); }

bool near(const std::array<int, 4> &p, int r, int g, int b, int tolerance = 24)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// The card's red where the card is, and what a hit there reaches.
void expectCardDrawnAndHit()
{
    NativeHarness &h = harness();
    GtkWidget *card = widgetOf(kCardBox);
    ASSERT_NE(card, nullptr);
    const test::WidgetBounds box = boundsOf(card);
    const test::Pixels px = h.draw();
    EXPECT_TRUE(near(px.at(box.x + 6, box.centreY()), 0xB9, 0x1C, 0x1C))
        << "the card is not drawn: " << ::testing::PrintToString(px.at(box.x + 6, box.centreY()));
    GtkWidget *back = backButton();
    ASSERT_NE(back, nullptr);
    const test::WidgetBounds b = boundsOf(back);
    GtkWidget *hit = gtk_widget_pick(h.window(), b.centreX(), b.centreY(), GTK_PICK_DEFAULT);
    EXPECT_TRUE(hit == back || (hit && gtk_widget_is_ancestor(hit, back))) << "the card's button is covered";
}

// A callback that throws: the exception is in laravel.log, the card shows
// its class, message, file and line over the last tree; a tap beneath it
// still counts; the card's button takes it away. A rebuild that throws
// shows its exception the same way, over the tree that built last.
TEST(NativeFailure, ExceptionsShowOnACardAndTheScreenKeepsWorking)
{
    NativeHarness &h = harness();
    Leave leave;
    h.open("/_test/native/failure/debug");
    ASSERT_TRUE(h.waitForScreen(1)) << "no failure screen";
    EXPECT_FALSE(cardShown());

    ASSERT_TRUE(h.click(2));
    ASSERT_TRUE(h.waitFor(cardShown)) << "no card after the callback threw";
    EXPECT_TRUE(h.requestRunning()) << "the screen's loop ended";
    EXPECT_EQ(textOf(kCardClass), "RuntimeException");
    EXPECT_EQ(textOf(kCardMessage), "the callback failed on purpose");
    EXPECT_NE(textOf(kCardWhere).find("routes/test.php:"), std::string::npos) << textOf(kCardWhere);
    expectCardDrawnAndHit();
    EXPECT_NE(laravelLog().find("the callback failed on purpose"), std::string::npos) << "not reported to Laravel";

    // Beneath the card the screen works on.
    ASSERT_TRUE(h.click(4));
    ASSERT_TRUE(h.waitFor([] { return textOf(5) == "count 1"; })) << "a tap after the failure did nothing";
    const auto leaf = *h.bounds(6);
    EXPECT_TRUE(near(h.draw().at(leaf.centreX(), leaf.centreY()), 0, 0xAA, 0));
    EXPECT_TRUE(cardShown()) << "the card stays until its button is pressed";

    ASSERT_TRUE(h.clickWidget(backButton()));
    ASSERT_TRUE(h.waitFor([] { return !node(kCardBox); }))
        << "the card's button did not take it away; last event " << h.events().back().dump();

    ASSERT_TRUE(h.click(3));
    ASSERT_TRUE(h.waitFor(cardShown)) << "no card after the rebuild threw";
    EXPECT_EQ(textOf(kCardClass), "LogicException");
    EXPECT_EQ(textOf(kCardMessage), "the rebuild failed on purpose");
    EXPECT_EQ(textOf(5), "count 1") << "the last good tree stays beneath";
    EXPECT_NE(laravelLog().find("the rebuild failed on purpose"), std::string::npos);
    ASSERT_TRUE(h.click(4));
    ASSERT_TRUE(h.waitFor([] { return textOf(5) == "count 2"; }));
    ASSERT_TRUE(h.leave());
}

// A release bundle's card says that something went wrong, not what.
TEST(NativeFailure, ReleaseCardHidesTheException)
{
    NativeHarness &h = harness();
    Leave leave;
    h.open("/_test/native/failure/release");
    ASSERT_TRUE(h.waitForScreen(1));
    ASSERT_TRUE(h.click(2));
    ASSERT_TRUE(h.waitFor(cardShown));
    EXPECT_EQ(node(kCardClass), nullptr);
    EXPECT_EQ(node(kCardWhere), nullptr);
    EXPECT_EQ(textOf(kCardMessage), "The last action could not be completed.");
    expectCardDrawnAndHit();
    ASSERT_TRUE(h.click(4));
    ASSERT_TRUE(h.waitFor([] { return textOf(5) == "count 1"; }));
    ASSERT_TRUE(h.leave());
}

// Trees the region refuses, after the first: the card and laravel.log name
// the node count, the limit and the virtual list, or the property buffer;
// the last good tree stays and works. At the start the request fails with
// the same message in laravel.log.
TEST(NativeFailure, RefusedTreesAreExplained)
{
    NativeHarness &h = harness();
    Leave leave;
    h.open("/_test/native/refused");
    ASSERT_TRUE(h.waitForScreen(1));
    ASSERT_TRUE(h.click(2));
    ASSERT_TRUE(h.waitFor(cardShown)) << "no card for a tree over the limit";
    const std::string tooMany = textOf(kCardMessage);
    for (const char *part : {"4,009 nodes", "3,256", "virtual_list"}) {
        EXPECT_NE(tooMany.find(part), std::string::npos) << part << " missing from: " << tooMany;
    }
    EXPECT_EQ(textOf(kCardClass), "Ferro\\Mobile\\Native\\TreeRefusedException");
    EXPECT_NE(laravelLog().find("has 4,009 nodes, over the limit of 3,256"), std::string::npos);
    EXPECT_EQ(textOf(4), "rows 3") << "the last good tree stays";

    ASSERT_TRUE(h.leave());
    h.open("/_test/native/refused?rows=1");
    ASSERT_TRUE(h.waitForScreen(1));
    ASSERT_TRUE(h.click(3));
    ASSERT_TRUE(h.waitFor(cardShown)) << "no card for overflowing properties";
    EXPECT_NE(textOf(kCardMessage).find("properties do not fit the 512 KiB"), std::string::npos)
        << textOf(kCardMessage);
    ASSERT_TRUE(h.leave());

    const int shown = h.treesShown();
    h.open("/_test/native/refused?rows=4004");
    ASSERT_TRUE(h.waitFor([&] { return !h.requestRunning(); })) << "a refused first tree left the request running";
    EXPECT_EQ(h.treesShown(), shown);
    EXPECT_NE(laravelLog().find("has 4,009 nodes, over the limit of 3,256"), std::string::npos);
}

// A link to the app reaching a plain screen hands its address to the web
// view: the loop ends with a redirect there.
TEST(NativeFailure, DeepLinkToAPlainScreenRedirects)
{
    NativeHarness &h = harness();
    h.open("/_test/native/deeplink");
    ASSERT_TRUE(h.waitForScreen(1));
    ASSERT_TRUE(
        FerroElementBridge::sendFerroEvent("__deeplink", R"({"uri":"/notes/2?tab=1","url":"ferro://notes/2?tab=1"})"));
    ASSERT_TRUE(h.waitFor([&] { return !h.requestRunning(); }));
    bool recorded = false;
    for (const auto &e : h.events()) {
        if (e.value("route", "") == "deeplink" && e.contains("exit")) {
            recorded = true;
            EXPECT_EQ(e["exit"], "redirect");
            EXPECT_EQ(e["redirect"], "/notes/2?tab=1");
        }
    }
    EXPECT_TRUE(recorded);
}

} // namespace
} // namespace ferro
