// The design-time previews' gallery under Xvfb: the entries in order, each
// button fixture mounted as a "button" node with its props and no
// callbacks, and the splash entry drawing the bundle's launch picture.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "design_previews.h"
#include "main_loop.h"
#include "pixels.h"
#include "tree_renderer.h"

using namespace ferro;
using namespace std::chrono_literals;

namespace {

class DesignPreviews : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The 0 keeps a GSK_RENDERER already in the environment, while the 1 below replaces any
        // bundle directory. Both are set before gtk_init and the first window.
        setenv("GSK_RENDERER", "cairo", 0);
        setenv("FERROVANE_BUNDLE_DIR", FERRO_EXAMPLE_BUNDLE, 1);
        gtk_init();
    }
};

// The node a button preview mounted.
NodePtr mountedNode(GtkWidget *content)
{
    // A widget without a renderer, or a renderer with nothing mounted, gives a null node, so
    // callers must test the result.
    FerroTreeRenderer *renderer = FerroTreeRenderer::of(content);
    NodeView *root = renderer ? renderer->root() : nullptr;
    return root ? root->node() : nullptr;
}

} // namespace

TEST_F(DesignPreviews, EntriesAndTheirButtonNodes)
{
    const std::vector<DesignPreview> entries = designPreviews();
    std::vector<std::optional<std::string>> names;
    for (const auto &e : entries) {
        names.push_back(e.name);
    }
    // The order matters beyond this check: the rows below pick entries by index, from 0 for
    // "Primary · md" to 8 for "Loading". Index 9 is "All variants", and the nameless last one, 10,
    // is the splash.
    EXPECT_EQ(names, (std::vector<std::optional<std::string>>{
                         "Primary · md", "Primary · sm", "Primary · lg", "Primary · with leading icon", "Secondary",
                         "Destructive", "Ghost", "Disabled", "Loading", "All variants", std::nullopt}));

    struct Row {
        std::size_t entry;
        std::string variant, size, label;
        bool disabled, loading;
    };
    for (const Row &r :
         {Row{0, "primary", "", "Save changes", false, false}, Row{1, "primary", "sm", "Save", false, false},
          Row{2, "primary", "lg", "Get started", false, false}, Row{3, "primary", "", "Add item", false, false},
          Row{5, "destructive", "", "Delete", false, false}, Row{7, "primary", "", "Unavailable", true, false},
          Row{8, "primary", "", "Saving…", false, true}}) {
        SCOPED_TRACE(*entries[r.entry].name);
        // A new widget comes with a floating reference. Sinking it makes the test the owner, so
        // the unref at the end of the pass releases it without any window.
        GtkWidget *content = g_object_ref_sink(entries[r.entry].build());
        const NodePtr node = mountedNode(content);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->type, "button");
        EXPECT_EQ(node->id, 1u);
        EXPECT_EQ(node->onPress, 0u);
        EXPECT_FALSE(node->style);
        EXPECT_EQ(node->props.getString("variant"), r.variant);
        EXPECT_EQ(node->props.getString("size"), r.size);
        EXPECT_EQ(node->props.getString("label"), r.label);
        EXPECT_EQ(node->props.getBool("disabled"), r.disabled);
        EXPECT_EQ(node->props.getBool("loading"), r.loading);
        g_object_unref(content);
    }

    // "All variants": four buttons in a column, in order.
    GtkWidget *all = g_object_ref_sink(entries[9].build());
    std::vector<std::string> labels;
    for (GtkWidget *c = gtk_widget_get_first_child(all); c; c = gtk_widget_get_next_sibling(c)) {
        const NodePtr node = mountedNode(c);
        // The "?" marks a child without a node, so the mismatch shows at its place in the list
        // instead of as a null dereference.
        labels.push_back(node ? node->props.getString("label") : "?");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Primary", "Secondary", "Destructive", "Ghost"}));
    g_object_unref(all);
}

TEST_F(DesignPreviews, GalleryRendersAndTheSplashShowsTheLaunchPicture)
{
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 640);
    GtkWidget *splash = designPreviews().back().build();
    // The window takes over the floating reference, so there is no unref here; destroying the
    // window releases the splash.
    gtk_window_set_child(GTK_WINDOW(window), splash);
    gtk_window_present(GTK_WINDOW(window));
    test::spinFor(500ms);
    const test::Pixels px = test::drawWindow(window, 360, 640);
    // Stops before the pixels are used if the drawing is empty. The check that follows counts a
    // pixel when its channels add up to less than 705: white, at 765, does not count, while 200,
    // 220, 240, at 660, does. More than one pixel in twenty must count.
    ASSERT_GT(px.width, 0);
    // The launch picture is not a plain white page.
    EXPECT_GT(px.fraction([](int r, int g, int b) { return r + g + b < 3 * 235; }), 0.05);
    gtk_window_destroy(GTK_WINDOW(window));

    GtkWidget *galleryWindow = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(galleryWindow), 360, 640);
    GtkWidget *gallery = designPreviewGallery();
    gtk_window_set_child(GTK_WINDOW(galleryWindow), gallery);
    gtk_window_present(GTK_WINDOW(galleryWindow));
    test::spinFor(300ms);
    const test::Pixels shown = test::drawWindow(galleryWindow, 360, 640);
    EXPECT_GT(shown.width, 0);
    // Each entry under its title: 11 titles and 11 contents.
    GtkWidget *column = gtk_widget_get_first_child(gtk_widget_get_first_child(gallery));
    // Goes down through first children until it meets a GtkBox, so the count does not depend on
    // how many wrappers lie between. With no box it ends at null, which the assertion below
    // catches.
    while (column && !GTK_IS_BOX(column)) {
        column = gtk_widget_get_first_child(column);
    }
    ASSERT_NE(column, nullptr);
    int children = 0;
    for (GtkWidget *c = gtk_widget_get_first_child(column); c; c = gtk_widget_get_next_sibling(c)) {
        ++children;
    }
    EXPECT_EQ(children, 22);
    gtk_window_destroy(GTK_WINDOW(galleryWindow));
    test::drainMainContext();
}
