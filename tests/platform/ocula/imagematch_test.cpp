/*
 * Tests the template search FindImage and the region comparison CmpImage on a synthetic frame,
 * where a lower score means a closer match. The fixture plants a 40x30 template, part flat colour
 * and part noise, into a 320x240 noise picture before turning it into the CMat frame. It also
 * writes that template, and an unrelated noise patch of the same size, as PNGs in a fresh folder.
 * Each test then searches or compares the frame against these files and checks positions and
 * scores, or checks that a bad input fails with kNoMatchScore.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ocula/ocula.h"
#include "tests/platform/ocula/testimages.h"

namespace {

using ocula::CMat;
using ocula::HRECT;
using ocula_test::TempFolder;

// The picture, the template and the absent patch use seeds 1, 2 and 3, so the absent patch does
// not repeat what the frame holds.
class ImageMatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        picture_ = ocula_test::Noise(320, 240, 1);
        // A template with a smooth part and a noisy part, planted at an odd place.
        cv::Mat templ = ocula_test::Noise(40, 30, 2);
        cv::rectangle(templ, cv::Rect(0, 0, 20, 12), cv::Scalar(30, 160, 220), cv::FILLED);
        // The template has to be copied in before frame_ is built at the next line, because frame_
        // is made from picture_; built earlier, the frame would hold nothing to find.
        templ.copyTo(picture_(cv::Rect(kPlantX, kPlantY, templ.cols, templ.rows)));
        frame_ = ocula_test::ToCMat(picture_);
        planted_ = folder_ / "planted.png";
        absent_ = folder_ / "absent.png";
        ASSERT_TRUE(ocula_test::WritePng(planted_, templ));
        ASSERT_TRUE(ocula_test::WritePng(absent_, ocula_test::Noise(40, 30, 3)));
    }

    // 173 + 40 = 213 ≤ 320 and 61 + 30 = 91 ≤ 240, so the planted copy lies wholly inside the
    // frame and away from its edges.
    static constexpr int kPlantX = 173;
    static constexpr int kPlantY = 61;
    TempFolder folder_;
    cv::Mat picture_;
    CMat frame_;
    std::string planted_;
    std::string absent_;
};

TEST_F(ImageMatch, FindsPlantedTemplateInEveryModeAndScoresAbsentWorse) {
    // Modes run from 0 to kFindModeCount - 1; every one must land on the exact plant position.
    for (int mode = 0; mode < ocula::kFindModeCount; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        HRECT found;
        int score = 0;
        ASSERT_TRUE(ocula::FindImage(frame_, planted_, found, score, mode));
        EXPECT_EQ(found.x, kPlantX);
        EXPECT_EQ(found.y, kPlantY);
        EXPECT_EQ(found.w, 40);
        EXPECT_EQ(found.h, 30);
        EXPECT_GE(score, 0);
        EXPECT_LE(score, 1);  // an exact copy is a perfect match, up to the matcher's rounding

        HRECT elsewhere;
        int absentScore = 0;
        ASSERT_TRUE(ocula::FindImage(frame_, absent_, elsewhere, absentScore, mode));
        // A gap of more than 100 means a mode that scored everything low would still fail. The
        // upper bound keeps kNoMatchScore for searches that fail, not for poor matches.
        EXPECT_GT(absentScore, score + 100);
        EXPECT_LT(absentScore, ocula::kNoMatchScore);
    }
}

TEST_F(ImageMatch, ExactPixelModeScoresZeroOnlyForIdenticalPixels) {
    HRECT found;
    int score = -1;
    ASSERT_TRUE(ocula::FindImage(frame_, planted_, found, score, 0));
    EXPECT_EQ(score, 0);

    // One channel value off by one in the whole template still counts as a difference.
    cv::Mat nearly = ocula_test::ReadImage(planted_);
    // This flips the lowest bit of channel 1 at row 20, column 30, which lies in the noisy part
    // outside the 20x12 flat block.
    nearly.at<cv::Vec3b>(20, 30)[1] ^= 1;
    const std::string nearlyPath = folder_ / "nearly.png";
    ASSERT_TRUE(ocula_test::WritePng(nearlyPath, nearly));
    ASSERT_TRUE(ocula::FindImage(frame_, nearlyPath, found, score, 0));
    EXPECT_EQ(found.x, kPlantX);
    // The score is exactly 1, not 0: one changed value moves mode 0 off a perfect score while the
    // position found stays the same.
    EXPECT_EQ(score, 1);
}

TEST_F(ImageMatch, FailedSearchesScoreWorstAndLeaveNoRectangle) {
    const std::string large = folder_ / "large.png";
    const std::string notAnImage = folder_ / "text.png";
    // This is one column wider than the 320-wide frame, the smallest template that cannot fit.
    ASSERT_TRUE(ocula_test::WritePng(large, ocula_test::Noise(321, 20, 4)));
    {
        FILE* f = std::fopen(notAnImage.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not a picture", f);
        std::fclose(f);
    }
    struct Case {
        const char* what;
        const CMat* frame;
        std::string path;
        int64_t mode;
    };
    const CMat empty;
    // (1 << 32) + 1 keeps 1 in its low 32 bits, so a mode cut down to int would pass as the valid
    // mode 1; this case needs the full 64-bit value to be range-checked.
    const Case cases[] = {
        {"missing file", &frame_, folder_ / "missing.png", 1},
        {"not a picture", &frame_, notAnImage, 1},
        {"empty path", &frame_, "", 1},
        {"template wider than the frame", &frame_, large, 1},
        {"no frame", &empty, planted_, 1},
        {"mode below range", &frame_, planted_, -1},
        {"mode above range", &frame_, planted_, 5},
        {"mode far above range", &frame_, planted_, (int64_t{1} << 32) + 1},
    };
    for (const Case& c : cases) {
        // The rectangle starts non-zero, so a zero sum shows the failed call reset it rather than
        // leaving it untouched.
        HRECT found{1, 2, 3, 4};
        int score = 0;
        EXPECT_FALSE(ocula::FindImage(*c.frame, c.path, found, score, c.mode)) << c.what;
        EXPECT_EQ(score, ocula::kNoMatchScore) << c.what;
        EXPECT_EQ(found.x + found.y + found.w + found.h, 0) << c.what;
    }
}

TEST_F(ImageMatch, CmpImageScoresIdenticalRegionBelowDifferentOne) {
    int same = -1;
    ASSERT_TRUE(ocula::CmpImage(frame_, HRECT{kPlantX, kPlantY, 40, 30}, planted_, same));
    EXPECT_EQ(same, 0);

    int shifted = -1;
    ASSERT_TRUE(ocula::CmpImage(frame_, HRECT{kPlantX + 1, kPlantY, 40, 30}, planted_, shifted));
    int other = -1;
    ASSERT_TRUE(ocula::CmpImage(frame_, HRECT{10, 10, 40, 30}, planted_, other));
    EXPECT_GT(shifted, same);
    EXPECT_GT(other, same);
    // 255 * 255 = 65025, the largest squared difference between two 8-bit values, is the ceiling
    // for even unrelated content.
    EXPECT_LE(other, 255 * 255);
}

TEST_F(ImageMatch, CmpImageScalesFileToTheRectangle) {
    // A file saved at half size still compares closely with its region.
    const cv::Mat region = picture_(cv::Rect(0, 0, 80, 60));
    cv::Mat blurred;
    // A sigma of 3 smooths the region, so halving it to 40x30 with area averaging loses little.
    // Pure noise would not survive the halving and would not compare closely.
    cv::GaussianBlur(region, blurred, cv::Size(0, 0), 3);
    const CMat smooth = ocula_test::ToCMat(blurred);
    cv::Mat half;
    cv::resize(blurred, half, cv::Size(40, 30), 0, 0, cv::INTER_AREA);
    const std::string halfPath = folder_ / "half.png";
    ASSERT_TRUE(ocula_test::WritePng(halfPath, half));

    int scaled = -1;
    // The rectangle is 80x60 but the file is 40x30, so this succeeds only if CmpImage scales the
    // file to the rectangle.
    ASSERT_TRUE(ocula::CmpImage(smooth, HRECT{0, 0, 80, 60}, halfPath, scaled));
    int unrelated = -1;
    ASSERT_TRUE(ocula::CmpImage(smooth, HRECT{0, 0, 80, 60}, planted_, unrelated));
    EXPECT_LT(scaled, unrelated);
}

TEST_F(ImageMatch, CmpImageRefusesRectanglesOutsideTheFrame) {
    // The cases are a negative x; 300 + 40 = 340 > 320; 220 + 30 = 250 > 240; a zero width; a
    // negative height; and 2147483000 + 2000 = 2147485000, which exceeds the int32 limit of
    // 2147483647, so an unchecked sum would wrap.
    const HRECT cases[] = {
        {-1, 0, 40, 30}, {300, 0, 40, 30}, {0, 220, 40, 30},
        {0, 0, 0, 30},   {0, 0, 40, -5},   {2147483000, 2147483000, 2000, 2000},
    };
    for (const HRECT& rect : cases) {
        int score = 0;
        EXPECT_FALSE(ocula::CmpImage(frame_, rect, planted_, score)) << rect.x << "," << rect.y;
        EXPECT_EQ(score, ocula::kNoMatchScore);
    }
    int score = 0;
    EXPECT_FALSE(ocula::CmpImage(frame_, HRECT{0, 0, 40, 30}, folder_ / "missing.png", score));
    EXPECT_EQ(score, ocula::kNoMatchScore);
}

}  // namespace
