// The floating overlay's placement from a table, exact at its boundaries.
#include <gtest/gtest.h>

#include "overlay_placement.h"

namespace ferro {
namespace {

TEST(OverlayPlacement, ClearanceAndEdge)
{
    struct Case {
        const char *alignment;
        double offset, inset, distance;
    };
    for (const Case &c :
         {Case{"bottom", 0, 34, 94}, Case{"bottom", -3, 34, 94}, Case{"bottom", 20, 34, 54}, Case{"top", 0, 59, 67},
          Case{"Top", 0, 0, 60}, Case{"middle", 12.9, 0, 12}, Case{"top", 12.9, 0, 12}}) {
        const bool top = OverlayPlacement::pinsToTop(c.alignment);
        EXPECT_DOUBLE_EQ(OverlayPlacement::edgeDistance(c.offset, top, c.inset), c.distance) << c.alignment;
    }
}

} // namespace
} // namespace ferro
