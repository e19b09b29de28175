// The virtual list and the sheet on real widgets under Xvfb: a count too
// large for GTK's int positions is cut with one log line, a republished
// window updates the rows' node widgets in place instead of making new
// ones, and a sheet's layer leaves the overlay with the sheet's node.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "bottom_sheet_renderer.h"
#include "capture_output.h"
#include "renderer_registration.h"
#include "main_loop.h"
#include "node_tree.h"
#include "node_widget.h"
#include "tree_renderer.h"
#include "virtual_list_renderer.h"
#include "visible_window_tracker.h"

namespace ferro {
namespace {

using test::fixedSize;
using test::node;

// Builds a column with id 1 around a list with id 2, the id probe() looks up. The rows are always
// 20 text nodes with ids 100 to 119, whatever count says, and row i shows the label followed by i,
// so label "second " gives row 3 the text "second 3".
NodePtr listTree(int64_t count, float rowHeight, const std::string &label)
{
    NodeList rows;
    for (int i = 0; i < 20; ++i) {
        rows.push_back(node(100 + uint32_t(i), "text", std::nullopt, {}, std::nullopt,
                            GenericProps({{"text", label + std::to_string(i)}})));
    }
    // The window 0 to 19 is inclusive and must match the 20 rows built above. The count is passed
    // on its own, so a test can announce 1000 rows, or 2^40, while publishing only these.
    GenericProps props({{"count", count},
                        {"window_from", int64_t(0)},
                        {"window_to", int64_t(19)},
                        {"estimated_row_height", rowHeight}});
    return node(1, "column", std::nullopt,
                {node(2, "virtual_list", fixedSize(400, 600), std::move(rows), std::nullopt, props)});
}

class ListRenderersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The last argument 0 keeps a GSK_RENDERER already set in the environment. It is set
        // before any window exists because GTK reads it when it picks a renderer for a window.
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
        registerNativeRenderers();
    }
    void SetUp() override
    {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 400, 600);
        renderer_ = FerroTreeRenderer::create();
        gtk_window_set_child(GTK_WINDOW(window_), renderer_->widget());
        gtk_window_present(GTK_WINDOW(window_));
        // Runs the main loop for a moment so the window can be mapped and sized before a test
        // renders into it.
        test::spinFor(std::chrono::milliseconds(50));
    }
    void TearDown() override { gtk_window_destroy(GTK_WINDOW(window_)); }

    // Each call sends the same leading values 1 and 0, so two calls differ only in their tree. The
    // spin afterwards leaves the main loop time for layout, which the probes depend on.
    void show(NodePtr tree)
    {
        renderer_->render(FerroUITree{1, 0, std::move(tree)});
        test::spinFor(std::chrono::milliseconds(100));
    }
    // Needs a show() first, as it looks up node 2 in the rendered tree. It probes afresh on each
    // call, so a value kept from before a show(), such as rowWidgetsMade, can be compared with one
    // read after it.
    VirtualListProbe probe() const { return virtualListProbe(renderer_->find(2)->contentWidget()); }

    GtkWidget *window_ = nullptr;
    FerroTreeRenderer *renderer_ = nullptr;
};

TEST_F(ListRenderersTest, HugeCountIsCutToIntPositionsWithOneLogLine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The capture spans both renders, so the single log line counted below also proves that
    // publishing the same oversized list again logs nothing more.
    const std::string out = test::captureFd(STDOUT_FILENO, [&] {
        show(listTree(int64_t(1) << 40, nan, "a"));
        show(listTree(int64_t(1) << 40, nan, "b")); // the same list again
    });
    // The expectation uses a height of 56 while the list was given NaN, so a match shows the
    // fallback height was applied. Twice the drawn height has to fit in an int: 2147483647 / 112
    // leaves 19,173,961 rows.
    const int64_t drawn = drawableRowCount(int64_t(1) << 40, 56);
    EXPECT_EQ(probe().drawnRows, drawn) << "a NaN height is not read as 56";
    const std::string line = "[Ferrovane] virtual_list: count " + std::to_string(int64_t(1) << 40) + " capped to " +
                             std::to_string(drawn) + " rows";
    std::size_t seen = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
        ++seen;
    }
    EXPECT_EQ(seen, 1u) << out;
    // The adjustment's upper end is the scrollable height. It is a double and could go past
    // INT_MAX unnoticed, so it is compared as a double rather than cast to int first.
    GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(probe().scrolled));
    EXPECT_LE(gtk_adjustment_get_upper(adj), double(std::numeric_limits<int>::max()));
}

TEST_F(ListRenderersTest, RepublishedWindowUpdatesRowsInPlace)
{
    show(listTree(1000, 56, "first "));
    // Read before the second render, to be the baseline. The check for more than 5 makes sure rows
    // really were made, since otherwise "no new rows" would hold for an empty list too.
    const int64_t made = probe().rowWidgetsMade;
    ASSERT_GT(made, 5);
    NodeView *row = virtualListRow(probe().scrolled, 3);
    ASSERT_NE(row, nullptr);
    show(listTree(1000, 56, "second "));
    EXPECT_EQ(probe().rowWidgetsMade, made) << "rows made again for the same ids";
    // The same pointer means the row's node view was kept. The next check shows that this kept
    // view now carries the new node, so it was updated and not merely left alone.
    EXPECT_EQ(virtualListRow(probe().scrolled, 3), row);
    EXPECT_EQ(row->node()->props.getString("text"), "second 3");
    // Rows past the window are placeholders: no node view.
    EXPECT_EQ(virtualListRow(probe().scrolled, 20), nullptr);
}

// The sheet's layer lives on the overlay around the screen; it leaves with
// the sheet's node.
TEST_F(ListRenderersTest, SheetLayerGoesWithItsAnchor)
{
    // This test builds its own window because the renderer's widget has to sit inside a
    // GtkOverlay, while the fixture puts it straight into the window.
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 600);
    GtkWidget *overlay = gtk_overlay_new();
    FerroTreeRenderer *renderer = FerroTreeRenderer::create();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), renderer->widget());
    gtk_window_set_child(GTK_WINDOW(window), overlay);
    gtk_window_present(GTK_WINDOW(window));
    test::spinFor(std::chrono::milliseconds(50));

    // Node 3 is in both trees and only node 4, the sheet, comes and goes, so whatever changes
    // between the two renders is due to the sheet.
    auto sheetTree = [](bool withSheet) {
        NodeList children{node(3, "column", fixedSize(50, 50))};
        if (withSheet) {
            children.push_back(node(4, "bottom_sheet", std::nullopt, {node(41, "column", fixedSize(80, 40))},
                                    std::nullopt, GenericProps({{"visible", true}, {"detents", std::string("0.5")}})));
        }
        return node(1, "column", std::nullopt, std::move(children));
    };
    renderer->render(FerroUITree{1, 0, sheetTree(true)});
    GtkWidget *anchor = renderer->find(4)->contentWidget();
    // The layer need not be there as soon as render() returns, so the main loop runs until the
    // probe reports one.
    ASSERT_TRUE(test::spinUntil([&] { return bottomSheetProbe(anchor).layer != nullptr; }));
    GtkWidget *layer = bottomSheetProbe(anchor).layer;
    EXPECT_EQ(gtk_widget_get_parent(layer), overlay);
    // Our own reference keeps the layer object valid once the overlay lets go of it. Without it
    // the parent check after the second render could read freed memory.
    g_object_ref(layer);

    renderer->render(FerroUITree{1, 0, sheetTree(false)});
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(renderer->find(4), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(layer), nullptr) << "the sheet outlived its node";
    // Released only after the last use of the layer.
    g_object_unref(layer);
    gtk_window_destroy(GTK_WINDOW(window));
}

} // namespace
} // namespace ferro
