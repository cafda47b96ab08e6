/*
 * Checks CPlayerUI::WindowSizeFor: in portrait the height follows the work area's bottom up to
 * 1340 and the width is scaled from it by 720/1340, while landscape gives 1280 by 780 for both
 * bottoms tried.
 */
#include <gtest/gtest.h>

#include "player/playerui.h"

namespace {

TEST(PlayerWindowSize, FollowsTheWorkAreaInPortraitOnly) {
    // Each row is the orientation, the work area's bottom, and the expected size; for example 1080
    // stays under the cap, so cx is 1080 / 1340 * 720 = 580.3, truncated to 580.
    struct Case {
        bool landscape;
        int workBottom;
        int cx, cy;
    } cases[] = {
        {false, 1040, 558, 1040},  // 1040 / 1340 * 720 = 558.8, truncated
        {false, 1400, 720, 1340}, {false, 1340, 720, 1340}, {false, 1339, 719, 1339},
        {false, 1080, 580, 1080}, {true, 1040, 1280, 780},  {true, 1400, 1280, 780},
    };
    for (const Case& c : cases) {
        dui::SIZE size = CPlayerUI::WindowSizeFor(c.landscape, c.workBottom);
        EXPECT_EQ(size.cx, c.cx) << c.workBottom << (c.landscape ? " landscape" : " portrait");
        EXPECT_EQ(size.cy, c.cy) << c.workBottom << (c.landscape ? " landscape" : " portrait");
    }
}

}  // namespace
