// The scrolling containers and the pressable's menu on real widgets under
// Xvfb: children's bounds by node id, the bottom anchor, the refresh and
// the menu driven by real input (XTest through xdotool), the presses they
// send seen where the event writers report an interaction.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "renderer_registration.h"
#include "element_services.h"
#include "main_loop.h"
#include "node_tree.h"
#include "node_widget.h"
#include "pressable_renderer.h"
#include "scroll_renderers.h"
#include "tree_renderer.h"

// Last: X11 defines names (None) the headers above use.
#include <gdk/x11/gdkx.h>

namespace ferro {
namespace {

using test::fixedSize;
using test::node;
using Props = std::vector<GenericProps::Entry>;

constexpr int kWidth = 400;
constexpr int kHeight = 600;

struct Box {
    int x, y, w, h;
    bool operator==(const Box &) const = default;
};
std::ostream &operator<<(std::ostream &o, const Box &b)
{
    return o << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

NodeList blocks(uint32_t firstId, int count, float w, float h)
{
    NodeList out;
    for (int i = 0; i < count; ++i) {
        out.push_back(node(firstId + uint32_t(i), "column", fixedSize(w, h)));
    }
    return out;
}

NodeLayout withGap(NodeLayout l, float gap)
{
    l.gap = gap;
    return l;
}

class ContainerRenderersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        registerNativeRenderers();
    }

    void SetUp() override
    {
        ElementServices services;
        services.onInteractionStart = [this](uint32_t callbackId, std::string_view type) {
            presses_.emplace_back(callbackId, std::string(type));
        };
        setElementServices(std::move(services));
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
    }

    void TearDown() override
    {
        if (window_) {
            gtk_window_destroy(GTK_WINDOW(window_));
        }
        setElementServices({});
    }

    void show(const NodePtr &root)
    {
        renderer_->render(FerroUITree{1, 0, root});
        settle();
    }

    // Until the root fills the window and a few frames have drawn.
    void settle()
    {
        test::spinUntil([&] {
            NodeView *r = renderer_->root();
            GtkWidget *w = r ? nodeViewWidget(*r) : nullptr;
            return !w || (gtk_widget_get_width(w) == kWidth && gtk_widget_get_height(w) == kHeight);
        });
        test::spinFor(std::chrono::milliseconds(80));
    }

    GtkWidget *widget(uint32_t id) const
    {
        NodeView *v = renderer_->find(id);
        return v ? nodeViewWidget(*v) : nullptr;
    }
    GtkWidget *content(uint32_t id) const
    {
        NodeView *v = renderer_->find(id);
        return v ? v->contentWidget() : nullptr;
    }

    // A node's box relative to another node's widget (its container).
    Box boxIn(uint32_t id, uint32_t containerId) const
    {
        graphene_rect_t r;
        if (!widget(id) || !gtk_widget_compute_bounds(widget(id), widget(containerId), &r)) {
            return {-1, -1, -1, -1};
        }
        return {int(std::lround(r.origin.x)), int(std::lround(r.origin.y)), int(std::lround(r.size.width)),
                int(std::lround(r.size.height))};
    }

    GtkAdjustment *vadjustment(uint32_t id) const
    {
        return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolledWindowOf(content(id))));
    }
    double scrolledToEnd(uint32_t id) const
    {
        GtkAdjustment *a = vadjustment(id);
        return gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a) - gtk_adjustment_get_value(a);
    }

    static bool xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int status = -1;
        if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                          &status, nullptr)) {
            return false;
        }
        return g_spawn_check_wait_status(status, nullptr);
    }

    static std::string xidOf(GtkWidget *native)
    {
        return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(gtk_widget_get_native(native))));
    }

    // A click at the centre of 'w' on the surface it draws on (the window,
    // or a popover's own), the window focused first: no window manager runs.
    bool click(GtkWidget *w)
    {
        GtkWidget *native = GTK_WIDGET(gtk_widget_get_native(w));
        const graphene_point_t centre = GRAPHENE_POINT_INIT(gtk_widget_get_width(w) / 2.f,
                                                            gtk_widget_get_height(w) / 2.f);
        graphene_point_t p;
        if (!gtk_widget_compute_point(w, native, &centre, &p)) {
            return false;
        }
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(native), &sx, &sy);
        const bool ok = xdotool({"windowfocus", xidOf(window_), "mousemove", "--window", xidOf(native),
                                 std::to_string(std::lround(p.x + sx)), std::to_string(std::lround(p.y + sy)), "click",
                                 "1"});
        test::spinFor(std::chrono::milliseconds(150));
        return ok;
    }

    // 'clicks' turns of the wheel down over the centre of 'w'.
    bool wheelDown(GtkWidget *w, int clicks)
    {
        const graphene_point_t centre = GRAPHENE_POINT_INIT(gtk_widget_get_width(w) / 2.f,
                                                            gtk_widget_get_height(w) / 2.f);
        graphene_point_t p;
        if (!gtk_widget_compute_point(w, window_, &centre, &p)) {
            return false;
        }
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
        return xdotool({"windowfocus", xidOf(window_), "mousemove", "--window", xidOf(window_),
                        std::to_string(std::lround(p.x + sx)), std::to_string(std::lround(p.y + sy)), "click",
                        "--repeat", std::to_string(clicks), "--delay", "20", "5"});
    }

    bool key(const std::string &keys)
    {
        const bool ok = xdotool({"windowfocus", xidOf(window_), "key", keys});
        test::spinFor(std::chrono::milliseconds(150));
        return ok;
    }

    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
    std::vector<std::pair<uint32_t, std::string>> presses_;
};

// ---- layouts ------------------------------------------------------------------

TEST_F(ContainerRenderersTest, GridTracksShareTheWidthAndCentreTheirCells)
{
    struct Case {
        Props props;
        std::vector<Box> cells; // children 100 x 40 in a 400-point-wide grid
    };
    const std::vector<Case> cases{
        // (400 - 2 x 8) / 3 = 128 per track; rows 8 apart.
        {{{"columns", int64_t(3)}, {"gap", 8.0f}},
         {{14, 0, 100, 40}, {150, 0, 100, 40}, {286, 0, 100, 40}, {14, 48, 100, 40}}},
        // Below 1 is one column: the cells stack, centred.
        {{{"columns", int64_t(0)}}, {{150, 0, 100, 40}, {150, 40, 100, 40}, {150, 80, 100, 40}, {150, 120, 100, 40}}},
        {{{"columns", int64_t(-4)}, {"gap", 10.0f}},
         {{150, 0, 100, 40}, {150, 50, 100, 40}, {150, 100, 100, 40}, {150, 150, 100, 40}}},
        // Default: two columns of 200.
        {{}, {{50, 0, 100, 40}, {250, 0, 100, 40}, {50, 40, 100, 40}, {250, 40, 100, 40}}},
    };
    for (const Case &c : cases) {
        show(node(1, "lazy_grid", fixedSize(400, 300), blocks(10, 4, 100, 40), std::nullopt, GenericProps(c.props)));
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(boxIn(10 + uint32_t(i), 1), c.cells[i]) << "cell " << i;
        }
    }
}

TEST_F(ContainerRenderersTest, HorizontalGridCountsRowsAndScrollsSideways)
{
    // 2 rows of (200 - 10) / 2 = 95; columns of the children's width, 10 apart.
    show(node(1, "lazy_grid", fixedSize(400, 200), blocks(10, 10, 100, 40), std::nullopt,
              GenericProps(Props{{"columns", int64_t(2)}, {"gap", 10.0f}, {"horizontal", true}})));
    EXPECT_EQ(boxIn(10, 1), (Box{0, 28, 100, 40}));
    EXPECT_EQ(boxIn(11, 1), (Box{0, 133, 100, 40}));
    EXPECT_EQ(boxIn(12, 1), (Box{110, 28, 100, 40}));
    GtkAdjustment *h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolledWindowOf(content(1))));
    EXPECT_EQ(gtk_adjustment_get_upper(h), 5 * 100 + 4 * 10);
}

TEST_F(ContainerRenderersTest, CarouselCardsHaveOneWidthInsetFromTheEnds)
{
    struct Case {
        Props props;
        int width, spacing;
    };
    const std::vector<Case> cases{
        {{}, 200, 8},
        {{{"item_width", 0.0f}, {"item_spacing", 0.0f}}, 200, 8},
        {{{"item_width", -5.0f}, {"item_spacing", -1.0f}}, 200, 8},
        {{{"item_width", 120.0f}, {"item_spacing", 10.0f}}, 120, 10},
    };
    for (const Case &c : cases) {
        // Cards of 60 and 100 points high: centred on the taller.
        NodeList cards{node(10, "column", fixedSize(0, 60)), node(11, "column", fixedSize(0, 100)),
                       node(12, "column", fixedSize(0, 60))};
        show(node(1, "column", std::nullopt,
                  {node(2, "carousel", fixedSize(400, 0), cards, std::nullopt, GenericProps(c.props))}));
        EXPECT_EQ(boxIn(10, 2), (Box{16, 20, c.width, 60}));
        EXPECT_EQ(boxIn(11, 2), (Box{16 + c.width + c.spacing, 0, c.width, 100}));
        EXPECT_EQ(boxIn(2, 2).h, 100) << "the strip is as high as its tallest card";
        GtkAdjustment *h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolledWindowOf(content(2))));
        EXPECT_EQ(gtk_adjustment_get_upper(h), 16 + 3 * c.width + 2 * c.spacing + 16);
    }
}

TEST_F(ContainerRenderersTest, ScrollViewFormsPlaceTheirChildren)
{
    struct Case {
        Props props;
        float gap;
        Box second; // the second of two 100 x 50 children
        GtkPolicyType hpolicy, vpolicy;
    };
    const std::vector<Case> cases{
        // Vertical: each child at the leading side, gap apart.
        {{}, 6, {0, 56, 100, 50}, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC},
        {{{"horizontal", true}}, 6, {106, 0, 100, 50}, GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER},
        // Both ways wins over horizontal; children overlap at the corner.
        {{{"axis", std::string("both")}, {"horizontal", true}},
         6,
         {0, 0, 100, 50},
         GTK_POLICY_AUTOMATIC,
         GTK_POLICY_AUTOMATIC},
        {{{"axis", std::string("diagonal")}}, 0, {0, 50, 100, 50}, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC},
        // Indicators off only for a real boolean false.
        {{{"shows_indicators", false}}, 0, {0, 50, 100, 50}, GTK_POLICY_NEVER, GTK_POLICY_EXTERNAL},
        {{{"shows_indicators", int64_t(0)}}, 0, {0, 50, 100, 50}, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC},
    };
    for (const Case &c : cases) {
        show(node(1, "scroll_view", withGap(fixedSize(400, 300), c.gap), blocks(10, 2, 100, 50), std::nullopt,
                  GenericProps(c.props)));
        EXPECT_EQ(boxIn(10, 1), (Box{0, 0, 100, 50}));
        EXPECT_EQ(boxIn(11, 1), c.second);
        GtkPolicyType h, v;
        gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolledWindowOf(content(1))), &h, &v);
        EXPECT_EQ(h, c.hpolicy);
        EXPECT_EQ(v, c.vpolicy);
    }
}

// ---- lazy building -------------------------------------------------------------

// 10,000 children: only those near the visible part are node widgets; a
// scroll (the adjustment set, or the wheel through XTest) builds the ones
// that come into view, releases the far ones and builds the first again
// when it comes back, and the scrolled range covers every child.
TEST_F(ContainerRenderersTest, LongContainersBuildOnlyTheChildrenNearTheVisiblePart)
{
    constexpr int kChildren = 10000;
    struct Case {
        const char *type;
        Props props;
        bool vertical;
        double upper;      // the whole content along the axis
        double lineLength; // one line of children along the axis (with its gap)
        int perLine;       // children per line
        Box middle;        // the first child of line 'kChildren / 2 / perLine', scrolled to its line
    };
    const std::vector<Case> cases{
        {"scroll_view", {}, true, kChildren * 50.0, 50, 1, {0, 0, 100, 50}},
        // The same column under its pull-to-refresh spinner.
        {"refreshable", {{"on_refresh", int64_t(7)}}, true, kChildren * 50.0, 50, 1, {0, 0, 100, 50}},
        // Rows of 3 tracks of (400 - 2 x 8) / 3, 8 apart.
        {"lazy_grid", {{"columns", int64_t(3)}, {"gap", 8.0f}}, true, 3334 * 50.0 + 3333 * 8, 58, 3, {14, 0, 100, 50}},
        // Cards 120 wide, 10 apart, 16 in from each end.
        {"carousel",
         {{"item_width", 120.0f}, {"item_spacing", 10.0f}},
         false,
         16 + kChildren * 120.0 + (kChildren - 1) * 10.0 + 16,
         130,
         1,
         {0, 0, 120, 50}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // The carousel as high as its cards.
        show(node(1, "column", std::nullopt,
                  {node(2, c.type, fixedSize(400, c.vertical ? 300 : 0), blocks(10, kChildren, 100, 50), std::nullopt,
                        GenericProps(c.props))}));
        GtkWidget *scrolled = scrolledWindowOf(content(2));
        GtkAdjustment *adj = c.vertical ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled))
                                        : gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled));
        // What may be built: the lines within the overscan of the 300 or
        // 400 points on show, and one partly in at each end.
        const double page = c.vertical ? 300 : 400;
        const int64_t most = int64_t((page + 2 * kScrollOverscan) / c.lineLength + 3) * c.perLine;
        // After a short scroll the ones passed stay up to twice as far.
        const int64_t kept = int64_t((page + 4 * kScrollOverscan) / c.lineLength + 3) * c.perLine;
        const int64_t visible = int64_t(page / c.lineLength) * c.perLine;
        ScrollingProbe p = scrollingProbe(content(2));
        EXPECT_EQ(p.children, kChildren);
        EXPECT_GE(p.built, visible);
        EXPECT_LE(p.built, most);
        EXPECT_EQ(gtk_adjustment_get_upper(adj), c.upper) << "the range covers every child";
        EXPECT_NE(widget(10), nullptr);
        EXPECT_EQ(widget(10 + kChildren - 1), nullptr);

        // To the middle: its children are built and shown where they belong.
        const int line = kChildren / 2 / c.perLine;
        const double to = line * c.lineLength + (c.vertical ? 0 : 16); // the carousel's inset
        gtk_adjustment_set_value(adj, to);
        test::spinFor(std::chrono::milliseconds(100));
        const uint32_t middle = 10 + uint32_t(line * c.perLine);
        ASSERT_NE(widget(middle), nullptr);
        EXPECT_EQ(boxIn(middle, 2), c.middle);
        EXPECT_EQ(widget(10), nullptr) << "the first child stayed built far away";
        p = scrollingProbe(content(2));
        EXPECT_LE(p.built, most);
        EXPECT_EQ(gtk_adjustment_get_upper(adj), c.upper);

        // The wheel, as a user scrolls: the children that come into view
        // are built.
        if (c.vertical) {
            ASSERT_TRUE(wheelDown(scrolled, 10));
            ASSERT_TRUE(test::spinUntil([&] { return gtk_adjustment_get_value(adj) > to + 100; }))
                << "the wheel did not scroll";
            test::spinFor(std::chrono::milliseconds(300));
            const double value = gtk_adjustment_get_value(adj);
            const int shownLine = int((value + 299) / c.lineLength); // the last line in view
            const uint32_t shown = 10 + uint32_t(shownLine * c.perLine);
            ASSERT_NE(widget(shown), nullptr) << "line " << shownLine << " at " << value;
            EXPECT_LT(boxIn(shown, 2).y, 300);
            EXPECT_LE(scrollingProbe(content(2)).built, kept);
        }

        // Back to the start: the first child is built again.
        gtk_adjustment_set_value(adj, 0);
        test::spinFor(std::chrono::milliseconds(100));
        ASSERT_NE(widget(10), nullptr);
        EXPECT_EQ(boxIn(10, 2).y, 0);
        p = scrollingProbe(content(2));
        EXPECT_GT(p.builtEver, p.built);
        EXPECT_LE(p.built, most);
    }
}

TEST_F(ContainerRenderersTest, AStripGrowsToATallerCardBuiltLater)
{
    // Cards 50 high but one of 100 far along, not built at first.
    NodeList cards = blocks(10, 100, 100, 50);
    cards[60] = node(70, "column", fixedSize(100, 100));
    show(node(1, "column", std::nullopt,
              {node(2, "carousel", fixedSize(400, 0), std::move(cards), std::nullopt,
                    GenericProps(Props{{"item_width", 120.0f}, {"item_spacing", 10.0f}}))}));
    EXPECT_EQ(widget(70), nullptr);
    EXPECT_EQ(boxIn(2, 2).h, 50);
    GtkAdjustment *h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolledWindowOf(content(2))));
    gtk_adjustment_set_value(h, 16 + 59 * 130);
    ASSERT_TRUE(test::spinUntil([&] { return boxIn(2, 2).h == 100; })) << boxIn(2, 2);
    EXPECT_EQ(boxIn(70, 2), (Box{130, 0, 120, 100}));
    EXPECT_EQ(boxIn(69, 2), (Box{0, 25, 120, 50})) << "cards centred on the taller";
}

// ---- the bottom anchor --------------------------------------------------------

NodePtr chat(int messages, bool anchored, const std::string &firstText = "")
{
    NodeList rows = blocks(100, messages, 0, 50);
    if (!firstText.empty()) {
        rows[0] = node(100, "column", fixedSize(0, 50), {}, std::nullopt, GenericProps(Props{{"t", firstText}}));
    }
    Props props;
    if (anchored) {
        props.emplace_back("scroll_anchor", std::string("bottom"));
    }
    return node(1, "column", std::nullopt,
                {node(2, "scroll_view", fixedSize(400, 200), std::move(rows), std::nullopt, GenericProps(props))});
}

TEST_F(ContainerRenderersTest, BottomAnchoredScrollViewStaysAtItsEnd)
{
    show(chat(20, true));
    ASSERT_TRUE(test::spinUntil([&] { return std::abs(scrolledToEnd(2)) < 1; })) << "at the end when it shows";
    EXPECT_EQ(gtk_adjustment_get_upper(vadjustment(2)), 20 * 50 + 1) << "the anchor ends the content";

    // One more message: the view eases to the new end.
    show(chat(21, true));
    EXPECT_TRUE(test::spinUntil([&] { return std::abs(scrolledToEnd(2)) < 1; }));
    EXPECT_EQ(gtk_adjustment_get_upper(vadjustment(2)), 21 * 50 + 1);

    // Scrolled up by hand once the ease has ended, a changed text keeps
    // the place.
    test::spinFor(std::chrono::milliseconds(400));
    gtk_adjustment_set_value(vadjustment(2), 0);
    show(chat(21, true, "edited"));
    test::spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(gtk_adjustment_get_value(vadjustment(2)), 0);

    // One removed and one added elsewhere below: the same count, no scroll.
    NodePtr swapped = chat(21, true);
    NodeList rows = swapped->children()[0]->children();
    rows.erase(rows.begin());
    rows.push_back(node(500, "column", fixedSize(0, 50)));
    show(node(1, "column", std::nullopt,
              {node(2, "scroll_view", fixedSize(400, 200), rows, std::nullopt,
                    GenericProps(Props{{"scroll_anchor", std::string("bottom")}}))}));
    test::spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(gtk_adjustment_get_value(vadjustment(2)), 0);
}

// A node drawn as a real GtkEntry, for the text field of a chat.
class EntryContent final : public NodeContent {
public:
    explicit EntryContent(const FerroUINode &) : entry_(gtk_entry_new()) {}
    GtkWidget *widget() override { return entry_; }
    void update(const FerroUINode &) override {}

private:
    GtkWidget *entry_;
};

TEST_F(ContainerRenderersTest, FocusEnteringATextFieldInsideShowsTheChatsEnd)
{
    NodeRendererRegistry::shared().registerRenderer(
        "test_entry", [](const FerroUINode &n) { return std::make_unique<EntryContent>(n); });
    for (bool anchored : {true, false}) {
        // The field first, so that a click reaches it at the top.
        NodeList rows = blocks(100, 20, 0, 50);
        rows.insert(rows.begin(), node(200, "test_entry", fixedSize(300, 0)));
        Props props;
        if (anchored) {
            props.emplace_back("scroll_anchor", std::string("bottom"));
        }
        show(node(1, "column", std::nullopt,
                  {node(2, "scroll_view", fixedSize(400, 200), rows, std::nullopt, GenericProps(props))}));
        test::spinFor(std::chrono::milliseconds(400));
        gtk_adjustment_set_value(vadjustment(2), 0);
        test::spinFor(std::chrono::milliseconds(100));
        GtkWidget *entry = content(200);
        ASSERT_TRUE(GTK_IS_ENTRY(entry));
        ASSERT_TRUE(click(entry));
        ASSERT_TRUE(gtk_widget_has_focus(gtk_root_get_focus(gtk_widget_get_root(entry))));
        test::spinFor(std::chrono::milliseconds(500));
        if (anchored) {
            EXPECT_LT(std::abs(scrolledToEnd(2)), 1) << "chat not at its end";
        } else {
            EXPECT_GT(scrolledToEnd(2), 100) << "a scroll view without the anchor moved to the end";
        }
    }
}

TEST_F(ContainerRenderersTest, ScrollViewWithoutAnchorStaysAtTheTop)
{
    for (const Props &props : {Props{}, Props{{"scroll_anchor", std::string("top")}},
                               Props{{"scroll_anchor", std::string("bottom")}, {"horizontal", true}}}) {
        show(node(
            1, "column", std::nullopt,
            {node(2, "scroll_view", fixedSize(400, 200), blocks(100, 20, 50, 50), std::nullopt, GenericProps(props))}));
        show(node(
            1, "column", std::nullopt,
            {node(2, "scroll_view", fixedSize(400, 200), blocks(100, 21, 50, 50), std::nullopt, GenericProps(props))}));
        test::spinFor(std::chrono::milliseconds(400));
        EXPECT_EQ(gtk_adjustment_get_value(vadjustment(2)), 0);
    }
}

// ---- refresh ------------------------------------------------------------------

NodePtr refreshable(Props props)
{
    return node(1, "column", std::nullopt,
                {node(5, "refreshable", fixedSize(400, 300), blocks(50, 3, 0, 40), std::nullopt,
                      GenericProps(std::move(props)))});
}

TEST_F(ContainerRenderersTest, F5AndCtrlRInsideRefreshOnceAndShowTheSpinner)
{
    show(refreshable({{"on_refresh", int64_t(31)}}));
    GtkWidget *spinner = refreshSpinnerOf(content(5));
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(spinner));

    // Keys outside the refreshable do nothing.
    ASSERT_TRUE(key("F5"));
    EXPECT_TRUE(presses_.empty());

    ASSERT_TRUE(click(widget(51))); // focus goes inside
    ASSERT_TRUE(key("F5"));
    ASSERT_EQ(presses_.size(), 1u);
    EXPECT_EQ(presses_[0], (std::pair<uint32_t, std::string>{31, "press"}));
    EXPECT_TRUE(gtk_widget_get_visible(spinner));
    // A second pull while the first shows is the same refresh.
    ASSERT_TRUE(key("ctrl+r"));
    EXPECT_EQ(presses_.size(), 1u);
    EXPECT_TRUE(test::spinUntil([&] { return !gtk_widget_get_visible(spinner); }, std::chrono::seconds(5)));

    ASSERT_TRUE(key("ctrl+r"));
    EXPECT_EQ(presses_.size(), 2u);
    EXPECT_TRUE(gtk_widget_get_visible(spinner));
}

TEST_F(ContainerRenderersTest, RefreshWithoutACallbackSendsNothing)
{
    for (const Props &props : {Props{}, Props{{"on_refresh", int64_t(0)}}, Props{{"on_refresh", int64_t(-3)}},
                               Props{{"on_refresh", std::string("7")}}}) {
        show(refreshable(props));
        ASSERT_TRUE(click(widget(51)));
        ASSERT_TRUE(key("F5"));
        EXPECT_TRUE(presses_.empty());
        EXPECT_FALSE(gtk_widget_get_visible(refreshSpinnerOf(content(5))));
    }
}

TEST_F(ContainerRenderersTest, RefreshTimerEndsWithItsWidget)
{
    show(refreshable({{"on_refresh", int64_t(31)}}));
    ASSERT_TRUE(click(widget(51)));
    ASSERT_TRUE(key("F5"));
    ASSERT_EQ(presses_.size(), 1u);
    // The refreshable goes while its spinner shows; its timer must not fire
    // into the content that went with it.
    const GLogLevelFlags fatal = g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    show(node(1, "column", std::nullopt, {}));
    gtk_window_destroy(GTK_WINDOW(window_));
    window_ = nullptr;
    // A timer left behind would stop a spinner that is gone: GTK's checks
    // of the instance, made fatal here.
    test::spinFor(std::chrono::milliseconds(kRefreshShowMs + 300));
    g_log_set_always_fatal(fatal);
    EXPECT_EQ(presses_.size(), 1u);
}

// ---- the pressable's menu ---------------------------------------------------

NodePtr menuPressable(GenericProps pressableProps)
{
    NodeList children{
        node(20, "text", fixedSize(200, 40)),
        FerroUINode::make(40, "top_bar_action", std::nullopt, std::nullopt,
                          GenericProps(Props{{"label", std::string("Share")}, {"icon", std::string("share")}}), 12, 0,
                          {}),
        FerroUINode::make(41, "top_bar_action", std::nullopt, std::nullopt, GenericProps(Props{{"divider", true}}), 0,
                          0, {}),
        FerroUINode::make(42, "top_bar_action", std::nullopt, std::nullopt,
                          GenericProps(Props{{"label", std::string("Delete")}, {"destructive", true}}), 0, 0, {}),
    };
    return node(
        1, "column", std::nullopt,
        {node(3, "pressable", fixedSize(300, 80), std::move(children), std::nullopt, std::move(pressableProps))});
}

std::vector<GtkWidget *> entriesOf(GtkWidget *popover)
{
    std::vector<GtkWidget *> out;
    GtkWidget *list = gtk_popover_get_child(GTK_POPOVER(popover));
    for (GtkWidget *c = gtk_widget_get_first_child(list); c; c = gtk_widget_get_next_sibling(c)) {
        out.push_back(c);
    }
    return out;
}

std::string labelOf(GtkWidget *button)
{
    GtkWidget *row = gtk_button_get_child(GTK_BUTTON(button));
    for (GtkWidget *c = gtk_widget_get_first_child(row); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_LABEL(c)) {
            return gtk_label_get_text(GTK_LABEL(c));
        }
    }
    return "";
}

TEST_F(ContainerRenderersTest, ClickOpensTheMenuAndAnEntrySendsItsChildsPress)
{
    show(menuPressable(GenericProps(Props{{"has_menu", true}})));
    // The label column draws the text child; the actions draw nothing there.
    EXPECT_EQ(boxIn(20, 3), (Box{0, 0, 200, 40}));

    ASSERT_TRUE(click(content(3)));
    GtkWidget *popover = pressableMenuOf(content(3));
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return gtk_widget_get_mapped(popover); }));
    const std::vector<GtkWidget *> entries = entriesOf(popover);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(labelOf(entries[0]), "Share");
    EXPECT_TRUE(GTK_IS_IMAGE(gtk_widget_get_first_child(gtk_button_get_child(GTK_BUTTON(entries[0])))));
    EXPECT_FALSE(gtk_widget_has_css_class(entries[0], "destructive"));
    EXPECT_TRUE(GTK_IS_SEPARATOR(entries[1]));
    EXPECT_EQ(labelOf(entries[2]), "Delete");
    EXPECT_TRUE(gtk_widget_has_css_class(entries[2], "destructive"));
    GdkRGBA red;
    gtk_style_context_get_color(gtk_widget_get_style_context(entries[2]), &red);
    EXPECT_GT(red.red, 0.9);
    EXPECT_LT(red.green, 0.4);

    // The entry without a callback sends nothing and closes the menu.
    ASSERT_TRUE(click(entries[2]));
    EXPECT_TRUE(presses_.empty());
    EXPECT_TRUE(test::spinUntil([&] { return !gtk_widget_get_mapped(popover); }));

    ASSERT_TRUE(click(content(3)));
    ASSERT_TRUE(test::spinUntil([&] { return gtk_widget_get_mapped(popover); }));
    ASSERT_TRUE(click(entriesOf(popover)[0]));
    ASSERT_EQ(presses_.size(), 1u);
    EXPECT_EQ(presses_[0], (std::pair<uint32_t, std::string>{12, "press"}));
    EXPECT_TRUE(test::spinUntil([&] { return !gtk_widget_get_mapped(popover); }));
}

TEST_F(ContainerRenderersTest, MenuKeysOpenTheMenuOfAFocusedPressable)
{
    for (const char *keys : {"Return", "space", "Menu"}) {
        show(menuPressable(GenericProps(Props{{"has_menu", true}})));
        gtk_widget_grab_focus(content(3));
        ASSERT_TRUE(key(keys));
        GtkWidget *popover = pressableMenuOf(content(3));
        ASSERT_NE(popover, nullptr) << keys;
        EXPECT_TRUE(test::spinUntil([&] { return gtk_widget_get_mapped(popover); })) << keys;
        gtk_popover_popdown(GTK_POPOVER(popover));
        show(node(1, "column"));
    }
}

TEST_F(ContainerRenderersTest, WithoutARealBooleanThePressableIsAPlainColumn)
{
    show(menuPressable(GenericProps(Props{{"has_menu", int64_t(1)}})));
    ASSERT_TRUE(click(content(3)));
    EXPECT_EQ(pressableMenuOf(content(3)), nullptr);
    EXPECT_FALSE(gtk_widget_get_focusable(content(3)));
    EXPECT_EQ(boxIn(20, 3), (Box{0, 0, 200, 40}));
}

} // namespace
} // namespace ferro
