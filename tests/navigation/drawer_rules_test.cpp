// The drawer's decisions from tables, exact at their boundaries.
#include <gtest/gtest.h>

#include "drawer_rules.h"

namespace ferro {
namespace {

// A positive property is used with its fraction cut off, so 280.9 becomes 280, whatever the
// window's orientation. Zero or less selects a width from the window: 0.85 of it in portrait, so
// 400 gives 340, and a smaller share in landscape, where 800x400 gives 320 and not 680.
TEST(DrawerRules, Width)
{
    struct Case {
        double prop, w, h, expected;
    };
    for (const Case &c : {
             Case{280, 390, 844, 280},
             Case{280, 844, 390, 280},
             Case{280.9, 390, 844, 280},
             Case{0, 400, 800, 340},
             Case{-5, 400, 800, 340},
             Case{0, 800, 400, 320},
             Case{0, 500, 500, 425}, // square counts as portrait
             Case{0, 0, 0, 0},
         }) {
        EXPECT_DOUBLE_EQ(DrawerRules::width(c.prop, c.w, c.h), c.expected) << c.prop << " " << c.w << "x" << c.h;
    }
}

// Only the exact string "reveal" selects that mode; a capital or a trailing space is enough to
// fall back to modal.
TEST(DrawerRules, Mode)
{
    EXPECT_EQ(DrawerRules::mode("reveal"), DrawerMode::reveal);
    for (const char *m : {"Reveal", "modal", "", "reveal "}) {
        EXPECT_EQ(DrawerRules::mode(m), DrawerMode::modal) << m;
    }
}

// The drag is added to the resting position, 0 when closed and the full width when open, and the
// sum is held within 0 to width. Open with a drag of -150 gives 300 - 150 = 150, progress 0.5 and
// scrim 0.225. A zero width must give progress 0 rather than divide by zero.
TEST(DrawerRules, OffsetProgressAndScrim)
{
    struct Case {
        bool open;
        double drag, width, offset, progress;
    };
    for (const Case &c : {Case{false, 0, 300, 0, 0}, Case{false, 120, 300, 120, 0.4}, Case{false, 400, 300, 300, 1},
                          Case{true, 0, 300, 300, 1}, Case{true, -150, 300, 150, 0.5}, Case{true, -500, 300, 0, 0},
                          Case{false, 50, 0, 0, 0}}) {
        const double off = DrawerRules::offset(c.open, c.drag, c.width);
        EXPECT_DOUBLE_EQ(off, c.offset);
        EXPECT_DOUBLE_EQ(DrawerRules::progress(off, c.width), c.progress);
        EXPECT_DOUBLE_EQ(DrawerRules::scrimOpacity(c.progress), 0.45 * c.progress);
    }
}

TEST(DrawerRules, DragFollowsOnlyFromTheStartZoneAndTowardTheOpenSide)
{
    struct Case {
        bool open;
        double startX, t, width;
        // No value means the drag is not followed at all, which differs from an offset of 0.
        std::optional<double> offset;
    };
    for (const Case &c : {
             Case{false, 10, 50, 300, 50.0},
             Case{false, 29.9, 500, 300, 300.0},
             Case{false, 30, 50, 300, std::nullopt},
             Case{false, 10, 0, 300, std::nullopt},
             Case{false, 10, -20, 300, std::nullopt},
             Case{true, 10, 50, 300, std::nullopt},
         }) {
        EXPECT_EQ(DrawerRules::openingDragOffset(c.open, c.startX, c.t, c.width), c.offset)
            << c.open << " " << c.startX << " " << c.t;
    }
    struct Close {
        bool open;
        double t, width;
        std::optional<double> offset;
    };
    // The result stays negative and is held at minus the width: -400 becomes -300, which offset()
    // turns into 0, fully closed.
    for (const Close &c :
         {Close{true, -50, 300, -50.0}, Close{true, -400, 300, -300.0}, Close{true, 0, 300, std::nullopt},
          Close{true, 120, 300, std::nullopt}, Close{false, -50, 300, std::nullopt}}) {
        EXPECT_EQ(DrawerRules::closingDragOffset(c.open, c.t, c.width), c.offset) << c.open << " " << c.t;
    }
}

// W = 300: the distance threshold is 90, the flick 300 points of predicted rest.
TEST(DrawerRules, ReleaseDecisionsExactAtTheBoundaries)
{
    struct Case {
        double t, rest;
        bool opens;
    };
    // Either threshold is enough, and both must be exceeded, not just reached. The rest is judged
    // by itself: -40 with 301 opens, although their sum is only 261.
    for (const Case &c : {Case{90, 300, false}, Case{90.01, 0, true}, Case{0, 300.01, true}, Case{-40, 301, true},
                          Case{89, 299, false}, Case{-200, 0, false}}) {
        EXPECT_EQ(DrawerRules::settleOpen(c.t, c.rest, 300), c.opens) << c.t << " " << c.rest;
    }
    struct Close {
        double t, rest;
        bool staysOpen;
    };
    for (const Close &c : {Close{-90, -300, true}, Close{-90.01, 0, false}, Close{0, -300.01, false},
                           Close{120, 0, false}, // rightward past the share closes on release too
                           Close{-89, -299, true}}) {
        EXPECT_EQ(DrawerRules::settleCloseStaysOpen(c.t, c.rest, 300), c.staysOpen) << c.t << " " << c.rest;
    }
    // A flick of 1200 points/s carries 300 more points: not past the threshold; a little faster is.
    EXPECT_FALSE(DrawerRules::settleOpen(0, DrawerRules::predictedRest(1200), 300));
    // With no distance travelled, only the predicted rest can open the drawer.
    EXPECT_TRUE(DrawerRules::settleOpen(0, DrawerRules::predictedRest(1201), 300));
}

} // namespace
} // namespace ferro
