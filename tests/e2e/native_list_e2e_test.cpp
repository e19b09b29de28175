// Lists and list items end to end: a test route of the real example app
// publishes a list of two sections and a top-level row with swipe actions
// and deletes, and a list item of every leading and trailing kind; real
// pointer input (XTest) drags, clicks and right-clicks rows, and PHP's
// handlers get the callbacks and ids and republish.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "capture_output.h"
#include "image_renderer.h"
#include "list_item_renderer.h"
#include "list_renderer.h"
#include "swipe_row.h"
#include "loopback_http.h"
#include "main_loop.h"
#include "native_harness.h"
#include "native_harness_env.h"
#include "node_widget.h"
#include "x_pointer.h"

namespace ferro {
namespace {

using namespace std::chrono_literals;
using test::NativeHarness;
using test::WidgetBounds;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new test::NativeHarnessEnvironment);
using test::harness;

// A node view anywhere in the window: list rows live in the list's cells,
// outside the screen's tree of node views.
NodeView *findNode(GtkWidget *from, uint32_t id)
{
    if (NodeView *v = nodeViewOf(from); v && v->id() == id) {
        return v;
    }
    for (GtkWidget *c = gtk_widget_get_first_child(from); c; c = gtk_widget_get_next_sibling(c)) {
        if (NodeView *v = findNode(c, id)) {
            return v;
        }
    }
    return nullptr;
}
NodeView *nodeOf(uint32_t id) { return findNode(harness().window(), id); }

GtkWidget *contentOf(uint32_t id)
{
    NodeView *v = nodeOf(id);
    return v ? v->contentWidget() : nullptr;
}

std::optional<WidgetBounds> boundsOf(uint32_t id)
{
    NodeView *v = nodeOf(id);
    graphene_rect_t r;
    if (!v || !gtk_widget_compute_bounds(nodeViewWidget(*v), harness().window(), &r)) {
        return std::nullopt;
    }
    return WidgetBounds{int(std::lround(r.origin.x)), int(std::lround(r.origin.y)), int(std::lround(r.size.width)),
                        int(std::lround(r.size.height))};
}

// Real pointer motion on the window, in window pixels.
class Pointer {
public:
    Pointer() : xid_(test::xidOf(harness().window())) {}

    bool to(int x, int y)
    {
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(harness().window()), &sx, &sy);
        return run("windowfocus --sync " + xid_ + " mousemove --window " + xid_ + " " + std::to_string(int(sx) + x) +
                   " " + std::to_string(int(sy) + y));
    }
    // A press at (x, y), a move sideways by 'dx' in steps, a release.
    bool drag(int x, int y, int dx)
    {
        if (!to(x, y) || !run("mousedown 1")) {
            return false;
        }
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            if (!to(x + dx * i / steps, y)) {
                return false;
            }
        }
        return run("mouseup 1");
    }
    bool run(const std::string &args)
    {
        const bool ok = std::system(("xdotool " + args).c_str()) == 0;
        test::spinFor(30ms);
        return ok;
    }

private:
    std::string xid_;
};

// Leaves the route when a test ends early, so the next one can open its own.
struct LeaveAtEnd {
    ~LeaveAtEnd() { EXPECT_TRUE(harness().leave()); }
};

// Press events PHP recorded after 'from', as (callback, node).
std::vector<std::pair<int64_t, int64_t>> pressesSince(std::size_t from)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    const auto events = harness().events();
    for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i].value("type", -1) == 0) {
            out.emplace_back(events[i]["callback_id"].get<int64_t>(), events[i]["node_id"].get<int64_t>());
        }
    }
    return out;
}

// The swipe actions PHP published for row 11, by label.
int64_t actionCallback(const std::string &label, bool trailing)
{
    const std::string json = nodeOf(11)->node()->props.getString(trailing ? "trailing_actions_json"
                                                                          : "leading_actions_json");
    const nlohmann::json actions = nlohmann::json::parse(json);
    for (const auto &a : actions) {
        if (a["label"] == label) {
            return a["cb"].get<int64_t>();
        }
    }
    return -1;
}

TEST(NativeList, SectionsEndReachedSwipeActionsAndDeleteReachPhp)
{
    NativeHarness &h = harness();
    LeaveAtEnd leave;
    h.open("/_test/native/list");
    ASSERT_TRUE(h.waitForScreen(1)) << "no list screen";
    GtkWidget *list = contentOf(2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(listLineText(list, 10, true), "Today");
    EXPECT_EQ(listLineText(list, 10, false), "2 messages");
    EXPECT_EQ(listProbe(list).lines, 9) << "header, 2 rows, footer, row, header, 3 rows";
    ASSERT_NE(listSwipeRow(list, 11), nullptr);
    EXPECT_TRUE(swipeRowProbe(listSwipeRow(list, 11)).separator);
    EXPECT_FALSE(swipeRowProbe(listSwipeRow(list, 12)).separator) << "the last row of a section";
    EXPECT_TRUE(swipeRowProbe(listSwipeRow(list, 20)).separator) << "a top-level row";

    // Rows 3 to 5 (ids 31 to 33) are below the fold: scrolled to the end,
    // each comes into view once and reports end reached.
    const int64_t endCb = h.view(2)->node()->props.getCallbackId("on_end_reached");
    ASSERT_NE(endCb, 0);
    ASSERT_TRUE(h.settle());
    std::size_t before = h.events().size();
    EXPECT_TRUE(pressesSince(before).empty());
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(listProbe(list).scrolled));
    const std::size_t startEvents = h.events().size();
    for (int i = 0; i < 40 && gtk_adjustment_get_value(adj) <
                                  gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - 0.5;
         ++i) {
        gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
        ASSERT_TRUE(h.settle());
    }
    ASSERT_TRUE(h.waitForEvents(startEvents + 3));
    test::spinFor(200ms);
    const auto ends = pressesSince(startEvents);
    ASSERT_EQ(ends.size(), 3u) << "one report for each of the last three rows";
    for (auto [cb, node] : ends) {
        EXPECT_EQ(cb, endCb);
        EXPECT_EQ(node, 2);
    }
    gtk_adjustment_set_value(adj, 0);
    ASSERT_TRUE(h.settle());

    Pointer pointer;
    // A sideways drag on row 11 shows its trailing actions; a click on
    // "Archive" sends its callback with the row's id, and PHP republishes.
    ASSERT_TRUE(h.waitFor([&] {
        auto b = boundsOf(11);
        return b && b->height > 0 && b->y > 0;
    }));
    WidgetBounds row = *boundsOf(11);
    ASSERT_TRUE(pointer.drag(row.centreX(), row.centreY(), -120)) << row;
    GtkWidget *swipe = listSwipeRow(list, 11);
    ASSERT_TRUE(h.waitFor([&] { return swipeRowProbe(swipe).offset < -100; })) << swipeRowProbe(swipe).offset;
    const SwipeRowProbe open = swipeRowProbe(swipe);
    ASSERT_EQ(open.trailingButtons.size(), 2u);
    ASSERT_TRUE(gtk_widget_get_child_visible(open.trailingButtons[0]));
    // Drawn in their tints: Archive green at the outer edge, Flag orange.
    ASSERT_TRUE(h.settle());
    {
        const test::Pixels px = h.draw();
        auto near = [](const std::array<int, 4> &p, int r, int g, int b) {
            return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
        };
        graphene_rect_t archiveBox, flagBox;
        ASSERT_TRUE(gtk_widget_compute_bounds(open.trailingButtons[0], h.window(), &archiveBox));
        ASSERT_TRUE(gtk_widget_compute_bounds(open.trailingButtons[1], h.window(), &flagBox));
        const int y = row.centreY() - 18;                                          // above the label's text
        const int archiveX = int(archiveBox.origin.x + archiveBox.size.width) - 6; // the row's trailing edge
        EXPECT_TRUE(near(px.at(archiveX, y), 0x34, 0xC7, 0x59)) << "Archive is not green";
        const int flagX = int(std::max(flagBox.origin.x, float(row.x + row.width + swipeRowProbe(swipe).offset))) + 4;
        EXPECT_TRUE(near(px.at(flagX, y), 0xFF, 0x95, 0x00)) << "Flag is not orange";
    }
    before = h.events().size();
    ASSERT_TRUE(h.clickWidget(open.trailingButtons[0])); // the outermost: Archive
    ASSERT_TRUE(h.waitForEvents(before + 1));
    EXPECT_EQ(pressesSince(before).at(0), std::make_pair(actionCallback("Archive", true), int64_t(11)));
    ASSERT_TRUE(h.waitFor([&] { return nodeOf(11)->node()->props.getString("headline") == "Alice (archived 1)"; }));
    EXPECT_TRUE(h.waitFor([&] { return swipeRowProbe(swipe).offset == 0; })) << "the row stayed open";

    // Escape closes a row left open.
    ASSERT_TRUE(pointer.drag(row.centreX(), row.centreY(), -120));
    ASSERT_TRUE(h.waitFor([&] { return swipeRowProbe(swipe).offset < -100; }));
    ASSERT_TRUE(h.key("Escape"));
    EXPECT_TRUE(h.waitFor([&] { return swipeRowProbe(swipe).offset == 0; })) << "Escape did not close the row";

    // A full swipe of row 12 sends its delete; PHP drops the row, and it
    // leaves the window.
    ASSERT_NE(nodeOf(12), nullptr);
    const int64_t deleteCb = nodeOf(12)->node()->props.getCallbackId("on_swipe_delete");
    WidgetBounds bob = *boundsOf(12);
    before = h.events().size();
    ASSERT_TRUE(pointer.drag(bob.x + bob.width - 20, bob.centreY(), -(bob.width - 40)));
    ASSERT_TRUE(h.waitForEvents(before + 1));
    EXPECT_EQ(pressesSince(before).at(0), std::make_pair(deleteCb, int64_t(12)));
    ASSERT_TRUE(h.waitFor([&] { return nodeOf(12) == nullptr; })) << "the deleted row is still drawn";
    EXPECT_EQ(listSwipeRow(list, 12), nullptr);
    EXPECT_EQ(listProbe(list).lines, 8);

    // Right-click opens the same actions as a popover: Read, Archive, Flag.
    row = *boundsOf(11);
    ASSERT_TRUE(pointer.to(row.centreX(), row.centreY()));
    ASSERT_TRUE(pointer.run("click 3"));
    ASSERT_TRUE(h.waitFor([&] {
        GtkWidget *p = swipeRowProbe(swipe).popover;
        return p && gtk_widget_get_mapped(p);
    })) << "no popover on right-click";
    GtkWidget *popover = swipeRowProbe(swipe).popover;
    std::vector<std::string> labels;
    GtkWidget *flag = nullptr;
    GtkWidget *box = gtk_popover_get_child(GTK_POPOVER(popover));
    for (GtkWidget *b = gtk_widget_get_first_child(box); b; b = gtk_widget_get_next_sibling(b)) {
        GtkWidget *inner = gtk_button_get_child(GTK_BUTTON(b));
        GtkWidget *label = gtk_widget_get_last_child(inner);
        labels.push_back(gtk_label_get_text(GTK_LABEL(label)));
        if (labels.back() == "Flag") {
            flag = b;
        }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Read", "Archive", "Flag"}));
    ASSERT_NE(flag, nullptr);
    before = h.events().size();
    ASSERT_TRUE(h.clickWidget(flag));
    ASSERT_TRUE(h.waitForEvents(before + 1));
    EXPECT_EQ(pressesSince(before).at(0), std::make_pair(actionCallback("Flag", true), int64_t(11)));
}

// A swipe action whose callback is 0 is sent as it is: PHP sees the press
// with callback 0 and the row's id.
TEST(NativeList, ActionWithCallbackZeroIsSentUnchanged)
{
    NativeHarness &h = harness();
    LeaveAtEnd leave;
    h.open("/_test/native/list?flag0=1");
    ASSERT_TRUE(h.waitForScreen(1));
    ASSERT_EQ(actionCallback("Flag", true), 0);
    GtkWidget *list = contentOf(2);
    ASSERT_TRUE(h.settle());
    Pointer pointer;
    const WidgetBounds row = *boundsOf(11);
    ASSERT_TRUE(pointer.drag(row.centreX(), row.centreY(), -150));
    GtkWidget *swipe = listSwipeRow(list, 11);
    ASSERT_TRUE(h.waitFor([&] { return swipeRowProbe(swipe).offset < -100; }));
    const std::size_t before = h.events().size();
    ASSERT_TRUE(h.clickWidget(swipeRowProbe(swipe).trailingButtons.at(1))); // Flag, callback 0
    ASSERT_TRUE(h.waitFor([&] { return swipeRowProbe(swipe).offset == 0; })) << "the chosen action kept it open";
    ASSERT_TRUE(h.waitForEvents(before + 1)) << "callback 0 did not reach PHP";
    test::spinFor(300ms);
    EXPECT_EQ(pressesSince(before), (std::vector<std::pair<int64_t, int64_t>>{{0, 11}}));
}

TEST(NativeList, ListItemsOfEveryKind)
{
    NativeHarness &h = harness();
    LeaveAtEnd leave;
    h.open("/_test/native/list");
    ASSERT_TRUE(h.waitForScreen(1));
    struct Want {
        uint32_t id;
        std::string leading, trailing;
    };
    const Want wants[] = {
        {41, "icon", "icon"},
        {42, "icon", "text"},
        {43, "avatar", "icon_button"},
        {44, "monogram", "icon_button"},
        {45, "image", "checkbox"},
        {46, "checkbox", "badges"},
        {47, "radio", ""}, // a trailing switch draws nothing
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(w.id);
        ASSERT_NE(contentOf(w.id), nullptr) << "not drawn";
        const ListItemProbe p = listItemProbe(contentOf(w.id));
        EXPECT_EQ(p.leadingKind, w.leading);
        EXPECT_EQ(p.trailingKind, w.trailing);
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(p.headline)), "Kind " + std::to_string(w.id));
    }
    EXPECT_EQ(listItemProbe(contentOf(44)).monogram, "JO");
    EXPECT_EQ(listItemProbe(contentOf(42)).leadingFill, 0xFFFF0000u);
    EXPECT_EQ(listItemProbe(contentOf(46)).badgeColours, (std::vector<Argb>{0xFFFFCC00}));
    EXPECT_NEAR(listItemProbe(contentOf(47)).opacity, 0.5, 0.01);
    EXPECT_NE(listItemProbe(contentOf(47)).overline, nullptr);
    EXPECT_EQ(listItemProbe(contentOf(41)).overline, nullptr);

    // The leading checkbox (checked) sends false; the radio sends true; the
    // mark stays as published. The last rows are scrolled into view first.
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(listProbe(contentOf(3)).scrolled));
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.waitFor([&] {
        auto b = boundsOf(47);
        return b && b->y + b->height <= NativeHarness::kHeight;
    }));
    std::size_t before = h.events().size();
    ASSERT_TRUE(h.clickWidget(listItemProbe(contentOf(46)).leadingButton));
    ASSERT_TRUE(h.clickWidget(listItemProbe(contentOf(47)).leadingButton)); // disabled only dims
    ASSERT_TRUE(h.waitForEvents(before + 2));
    auto events = h.events();
    EXPECT_EQ(events[before]["type"], 10);
    EXPECT_EQ(events[before]["node_id"], 46);
    EXPECT_EQ(events[before]["callback_id"], nodeOf(46)->node()->props.getCallbackId("on_leading_change"));
    EXPECT_EQ(events[before]["value"], false);
    EXPECT_EQ(events[before + 1]["node_id"], 47);
    EXPECT_EQ(events[before + 1]["value"], true);
    EXPECT_EQ(listItemProbe(contentOf(46)).markGlyph, "checkmark.square.fill");

    // The trailing menu: a divider and a red Delete, the text child left out.
    ASSERT_TRUE(h.clickWidget(listItemProbe(contentOf(44)).trailingButton));
    ASSERT_TRUE(h.waitFor([&] {
        GtkWidget *m = listItemProbe(contentOf(44)).menu;
        return m && gtk_widget_get_mapped(m);
    }));
    GtkWidget *entries = gtk_popover_get_child(GTK_POPOVER(listItemProbe(contentOf(44)).menu));
    GtkWidget *first = gtk_widget_get_first_child(entries);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(GTK_IS_SEPARATOR(first));
    GtkWidget *del = gtk_widget_get_next_sibling(first);
    ASSERT_TRUE(del && GTK_IS_BUTTON(del));
    EXPECT_TRUE(gtk_widget_has_css_class(del, "destructive"));
    EXPECT_EQ(gtk_widget_get_next_sibling(del), nullptr);
    before = h.events().size();
    ASSERT_TRUE(h.clickWidget(del));
    ASSERT_TRUE(h.waitForEvents(before + 1));
    EXPECT_EQ(pressesSince(before).at(0),
              std::make_pair(int64_t(nodeOf(44)->node()->children().at(1)->onPress), int64_t(442)));
}

// A disabled item dims its container colour together with its content, as
// one layer; an image that fails keeps its placeholder and prints nothing;
// an avatar or an image still loading shows its grey placeholder alone, the
// same in every frame, with no spinner.
TEST(NativeList, DisabledItemDimsItsContainerAndPicturesShowOnlyTheirPlaceholder)
{
    NativeHarness &h = harness();
    LeaveAtEnd leave;
    test::LoopbackHttpServer server({}); // "/hang" answers its headers, then nothing; others 404
    GtkWidget *failed = nullptr;
    const std::string printed = test::captureStderr([&] {
        const std::string out = test::captureStdout([&] {
            h.open("/_test/native/list?image=" + server.url("/gone.png"));
            ASSERT_TRUE(h.waitForScreen(1));
            ASSERT_TRUE(h.waitFor([&] {
                GtkWidget *leading = listItemProbe(contentOf(45)).leading;
                failed = leading ? gtk_widget_get_first_child(leading) : nullptr;
                return failed && imageWidgetPhase(failed) == ImagePhase::failed;
            })) << "the image did not fail";
        });
        std::fputs(out.c_str(), stderr);
    });
    // (The request's own line names the image's URL; its failure is not told.)
    for (const char *needle : {"download failed", "HTTP 404", "FerroUIImage"}) {
        EXPECT_EQ(printed.find(needle), std::string::npos) << needle << " in: " << printed;
    }
    EXPECT_NE(imageWidgetFailure(failed).find("gone.png download failed (HTTP 404)"), std::string::npos);
    {
        // The 56 x 56 rounded placeholder, grey to its rounded edge.
        graphene_rect_t r;
        ASSERT_TRUE(gtk_widget_compute_bounds(listItemProbe(contentOf(45)).leading, h.window(), &r));
        ASSERT_EQ(int(std::lround(r.size.width)), 56);
        const int x0 = int(std::lround(r.origin.x)), y0 = int(std::lround(r.origin.y));
        const test::Pixels px = h.draw();
        for (int y = y0 + 2; y < y0 + 54; y += 2) {
            for (int x = x0 + 2; x < x0 + 54; x += 2) {
                ASSERT_TRUE(test::near(px.at(x, y), 0xE5, 0xE5, 0xEA, 6))
                    << x << "," << y << " " << test::rgb(px.at(x, y));
            }
        }
    }
    // Rows 46 (enabled) and 47 (disabled) share a blue container; the
    // disabled one is half of it over what lies under the row.
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(listProbe(contentOf(3)).scrolled));
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
    ASSERT_TRUE(h.waitFor([&] {
        auto b = boundsOf(47);
        return b && b->y + b->height <= NativeHarness::kHeight;
    }));
    const test::Pixels px = h.draw();
    // A blank spot of each row: in its top padding, past its short headline.
    auto blank = [&](uint32_t id) {
        const WidgetBounds b = *boundsOf(id);
        return px.at(b.x + b.width * 5 / 8, b.y + 4);
    };
    const auto under = blank(45); // a row with no container colour
    const auto enabled = blank(46), disabled = blank(47);
    EXPECT_TRUE(test::near(enabled, 0x00, 0x00, 0xFF, 4)) << test::rgb(enabled);
    EXPECT_TRUE(test::near(disabled, (under[0] + 0x00) / 2, (under[1] + 0x00) / 2, (under[2] + 0xFF) / 2, 4))
        << test::rgb(disabled) << " over " << test::rgb(under);
    EXPECT_NEAR(listItemProbe(contentOf(47)).opacity, 0.5, 0.01);

    struct Loading {
        const char *kind;
        uint32_t id;
        int size;
    };
    int hung = 0;
    for (const Loading &c : {Loading{"avatar", 43, 40}, Loading{"image", 45, 56}}) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(h.leave());
        h.open("/_test/native/list?" + std::string(c.kind) + "=" + server.url("/hang"));
        ASSERT_TRUE(h.waitForScreen(1));
        ++hung;
        ASSERT_TRUE(h.waitFor([&] { return server.requests("/hang") == hung; })) << "the download did not start";
        GtkWidget *leading = listItemProbe(contentOf(c.id)).leading;
        ASSERT_NE(leading, nullptr);
        GtkWidget *picture = gtk_widget_get_first_child(leading);
        ASSERT_EQ(imageWidgetPhase(picture), ImagePhase::loading);
        EXPECT_FALSE(gtk_widget_get_visible(imageWidgetSpinner(picture)));
        graphene_rect_t r;
        ASSERT_TRUE(gtk_widget_compute_bounds(leading, h.window(), &r));
        const int ax = int(std::lround(r.origin.x)), ay = int(std::lround(r.origin.y));
        ASSERT_EQ(int(std::lround(r.size.width)), c.size);
        const test::Pixels first = h.draw();
        test::spinFor(300ms); // a spinner would have turned meanwhile
        ASSERT_TRUE(h.settle());
        const test::Pixels later = h.draw();
        const Argb grey = 0xFFE5E5EA; // the platform's system grey 5
        for (int y = ay + 8; y < ay + c.size - 8; ++y) {
            for (int x = ax + 8; x < ax + c.size - 8; ++x) {
                ASSERT_TRUE(test::near(first.at(x, y), grey, 6)) << x << "," << y << " " << test::rgb(first.at(x, y));
                ASSERT_EQ(first.at(x, y), later.at(x, y))
                    << "the placeholder changed between frames at " << x << "," << y;
            }
        }
        EXPECT_EQ(imageWidgetPhase(picture), ImagePhase::loading);
    }
}

// The example app's inbox: its lists draw their sections and rows, a
// press shows the sheet holding the virtual list, and Escape dismisses it.
TEST(NativeList, InboxRouteShowsListsAndTheSheet)
{
    NativeHarness &h = harness();
    LeaveAtEnd leave;
    h.open("/native/inbox");
    ASSERT_TRUE(h.waitForScreen(1)) << "no inbox screen";
    GtkWidget *mail = contentOf(10);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(listLineText(mail, 11, true), "Unread");
    EXPECT_EQ(listLineText(mail, 11, false), "3 unread");
    ASSERT_NE(listSwipeRow(mail, 1001), nullptr);
    EXPECT_EQ(listItemProbe(contentOf(1001)).monogram, "AD");
    EXPECT_EQ(listItemProbe(contentOf(2011)).leadingKind, "avatar");
    ASSERT_TRUE(h.settle());
    if (const char *out = std::getenv("FERRO_INBOX_PNG")) {
        const test::Pixels px = h.draw();
        GBytes *bytes = g_bytes_new(px.bytes.data(), px.bytes.size());
        GdkTexture *t = gdk_memory_texture_new(px.width, px.height, GDK_MEMORY_DEFAULT, bytes,
                                               std::size_t(px.width) * 4);
        gdk_texture_save_to_png(t, out);
        g_object_unref(t);
        g_bytes_unref(bytes);
    }
    ASSERT_TRUE(h.click(42));
    ASSERT_TRUE(h.waitFor([&] { return nodeOf(40) && nodeOf(40)->node()->props.getBool("visible"); }));
    ASSERT_TRUE(h.waitFor([&] { return nodeOf(100000) != nullptr; })) << "the sheet's virtual list shows no rows";
    // Scrolled to its end, the mail list asks for more: PHP appends older
    // messages.
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(listProbe(mail).scrolled));
    const int64_t lines = listProbe(mail).lines;
    for (int i = 0; i < 40 && nodeOf(1013) == nullptr; ++i) {
        gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
        ASSERT_TRUE(h.settle());
    }
    EXPECT_NE(nodeOf(1013), nullptr) << "no older messages after the end came into view";
    EXPECT_GT(listProbe(mail).lines, lines);

    // The route records no events: its republished sheet is the proof.
    ASSERT_TRUE(h.key("Escape"));
    EXPECT_TRUE(h.waitFor([&] { return !nodeOf(40)->node()->props.getBool("visible"); }));
}

} // namespace
} // namespace ferro
