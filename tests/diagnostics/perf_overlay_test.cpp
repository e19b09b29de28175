// The frame tracker on a real window's frame clock and the read-out over a
// real window, under Xvfb.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <string>

#include "frame_clock_link.h"
#include "main_loop.h"
#include "perf_overlay.h"
#include "pixels.h"

using namespace ferro;
using namespace std::chrono_literals;

namespace {

// The window tests run trackers against real GTK windows: one takes its frames from a window's
// frame clock, the other sends two frames by hand so that the read-out's text is known in advance.
// Published figures reach the read-out's labels, which are then checked as text, by position, by
// input picking and by drawn pixels. Both need the main loop to turn for layout and frames, so
// they spin it between steps. The colour and text rules are tested without a window.
class PerfOverlayWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The last argument keeps a renderer already chosen in the environment. The variable has
        // to be set before any window creates its renderer.
        setenv("GSK_RENDERER", "cairo", 0);
        gtk_init();
    }
};

// Walks the children in order and gives an empty string when there are too few, so a missing label
// shows up as a failed comparison and not a crash. The child found must be a GtkLabel.
std::string labelText(GtkWidget *box, int index)
{
    GtkWidget *child = gtk_widget_get_first_child(box);
    for (int i = 0; i < index && child; ++i) {
        child = gtk_widget_get_next_sibling(child);
    }
    return child ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

} // namespace

TEST(PerfOverlayRules, ColourAndLines)
{
    struct Row {
        double fps;
        const char *colour;
    };
    // Both limits belong to the better colour: 55 is still green and 54.9 yellow, 30 is still
    // yellow and 29.9 red.
    for (const Row r : {Row{60, "#34c759"}, Row{55.0, "#34c759"}, Row{54.9, "#ffcc00"}, Row{30.0, "#ffcc00"},
                        Row{29.9, "#ff3b30"}, Row{0, "#ff3b30"}}) {
        EXPECT_STREQ(perfFpsColor(r.fps), r.colour) << r.fps;
    }
    // The rate is rounded to a whole number, 59.6 to 60, and p99 to one decimal, 16.66 to 16.7.
    // The frame count of 120 does not appear in the text.
    EXPECT_EQ(perfOverlayLines({59.6, 16.66, 3, 120}),
              (std::pair<std::string, std::string>{"60 fps", "p99 16.7ms · jank 3"}));
    EXPECT_EQ(perfOverlayLines({}), (std::pair<std::string, std::string>{"0 fps", "p99 0.0ms · jank 0"}));
}

TEST_F(PerfOverlayWindow, TickCallbackOnlyWhileEnabled)
{
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_present(GTK_WINDOW(window));
    InteractionTracker interactions;
    FrameTracker tracker(interactions);
    auto link = std::make_shared<FrameClockLink>(window);
    tracker.setDisplayLink(link);
    // Handing over the link does not start it; ticking begins when the tracker is enabled.
    EXPECT_FALSE(link->ticking());

    tracker.setEnabled(true);
    EXPECT_TRUE(link->ticking());
    // The test never calls publish() itself, so these figures show that ticks reach the tracker
    // and get published while the loop runs.
    ASSERT_TRUE(test::spinUntil([&] { return tracker.figures.get().frameCount >= 5; }, 10s))
        << "frames: " << tracker.intervalsSnapshot().size();
    // The frame rate depends on the machine and display, so the bounds merely rule out a mix-up of
    // units or a nonsense value.
    EXPECT_GT(tracker.figures.get().fps, 1.0);
    EXPECT_LT(tracker.figures.get().fps, 1000.0);

    tracker.setEnabled(false);
    EXPECT_FALSE(link->ticking());
    // Turning the loop for a while gives a tick callback that was not removed the chance to record
    // a frame.
    test::spinFor(300ms);
    EXPECT_TRUE(tracker.intervalsSnapshot().empty()) << "no frame is recorded while disabled";
    // The link was built on this window, so it is taken from the tracker before the window is
    // destroyed.
    tracker.setDisplayLink(nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
    test::drainMainContext();
}

TEST_F(PerfOverlayWindow, ReadOutShowsWhileEnabledAndLetsInputThrough)
{
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    GtkWidget *overlay = gtk_overlay_new();
    GtkWidget *beneath = gtk_button_new_with_label("beneath");
    gtk_widget_set_hexpand(beneath, TRUE);
    gtk_widget_set_vexpand(beneath, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), beneath);
    gtk_window_set_child(GTK_WINDOW(window), overlay);
    InteractionTracker interactions;
    FrameTracker tracker(interactions); // no display link: figures only by hand
    GtkWidget *pill = createPerfOverlay(tracker);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), pill);
    gtk_window_present(GTK_WINDOW(window));
    test::spinFor(300ms);
    EXPECT_FALSE(gtk_widget_get_visible(pill));

    tracker.setEnabled(true);
    tracker.onFrame(1.0);
    // The labels are read right after publishing, without turning the loop, so the read-out must
    // update within the call.
    tracker.onFrame(1.04); // one 40 ms interval: 25 fps, red
    tracker.publish();
    EXPECT_TRUE(gtk_widget_get_visible(pill));
    EXPECT_EQ(labelText(pill, 0), "25 fps");
    EXPECT_EQ(labelText(pill, 1), "p99 40.0ms · jank 1");
    // Newly shown widgets get their size and position in a later layout pass; the bounds are read
    // after it.
    test::spinFor(300ms);

    graphene_rect_t box;
    ASSERT_TRUE(gtk_widget_compute_bounds(pill, window, &box));
    // The bounds are relative to the window: 50 px from its top and, measured from the 300 px
    // width, 8 px from its right edge.
    EXPECT_NEAR(box.origin.y, 50, 1);
    EXPECT_NEAR(300 - (box.origin.x + box.size.width), 8, 1);
    // Input at the read-out reaches the button beneath.
    GtkWidget *picked = gtk_widget_pick(window, box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2,
                                        GTK_PICK_DEFAULT);
    // The pick may return the label inside the button instead of the button itself, so a
    // descendant counts too.
    EXPECT_TRUE(picked == beneath || gtk_widget_is_ancestor(picked, beneath));

    const test::Pixels px = test::drawWindow(window, 300, 200);
    ASSERT_GT(px.width, 0);
    // The pill is dark over the light button; somewhere in it the red line.
    const auto corner = px.at(int(box.origin.x + 2), int(box.origin.y + box.size.height - 2));
    EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 110) << corner[0] << "," << corner[1] << "," << corner[2];
    bool red = false;
    for (int y = int(box.origin.y); y < int(box.origin.y + box.size.height) && !red; ++y) {
        for (int x = int(box.origin.x); x < int(box.origin.x + box.size.width) && !red; ++x) {
            const auto p = px.at(x, y);
            // The bounds are wider than the exact colour because smoothed glyph edges blend with
            // the background. Pure #ff3b30 is 255, 59, 48 and passes; white text fails on green
            // and blue.
            red = p[0] > 180 && p[1] < 110 && p[2] < 110;
        }
    }
    EXPECT_TRUE(red);

    // Disabling must hide the read-out at once, without another publish or a turn of the loop.
    tracker.setEnabled(false);
    EXPECT_FALSE(gtk_widget_get_visible(pill));
    gtk_window_destroy(GTK_WINDOW(window));
    test::drainMainContext();
}
