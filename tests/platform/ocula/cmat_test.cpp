/*
 * Checks that CMat, built from a pointer, a stride, a width and a height, copies the pixels into a
 * buffer of its own, with rows packed at three bytes per pixel in blue, green, red order. The
 * tests cover padded and bottom-up sources, independence from the source and between copies, an
 * empty moved-from object, and unusable sources that leave it empty with zero sides.
 */
#include "platform/ocula/cmat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/platform/ocula/testimages.h"

namespace {

using ocula::CMat;

TEST(CMat, KeepsBlueGreenRedOrderAndSkipsRowPadding) {
    // Two rows of two pixels, each row padded to 8 bytes as a locked bitmap is.
    const unsigned char bits[] = {
        1, 2, 3, 4,  5,  6,  0xEE, 0xEE,  //
        7, 8, 9, 10, 11, 12, 0xEE, 0xEE,
    };
    // Arguments are data, stride, width and height; the stride of 6 that comes back is two pixels
    // of three bytes, with the padding dropped.
    const CMat mat(bits, 8, 2, 2);
    ASSERT_EQ(mat.Width(), 2);
    ASSERT_EQ(mat.Height(), 2);
    ASSERT_EQ(mat.Stride(), 6);
    const std::vector<unsigned char> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(std::vector<unsigned char>(mat.Data(), mat.Data() + 12), expected);

    // OpenCV reads the same bytes as blue, green, red.
    const cv::Mat seen = ocula_test::FromCMat(mat);
    EXPECT_EQ(seen.at<cv::Vec3b>(0, 1), cv::Vec3b(4, 5, 6));
    EXPECT_EQ(seen.at<cv::Vec3b>(1, 0), cv::Vec3b(7, 8, 9));
}

TEST(CMat, NegativeStrideReadsBottomUpRows) {
    const unsigned char bits[] = {10, 11, 12, 20, 21, 22};  // bottom row first in memory
    // bits + 3 is the top row, and the stride of -3 steps back to bits, so the copy puts 20, 21,
    // 22 first.
    const CMat mat(bits + 3, -3, 1, 2);
    ASSERT_EQ(mat.Height(), 2);
    const std::vector<unsigned char> expected = {20, 21, 22, 10, 11, 12};
    EXPECT_EQ(std::vector<unsigned char>(mat.Data(), mat.Data() + 6), expected);
}

TEST(CMat, OwnsItsPixelsAfterTheSourceIsFreed) {
    auto source = std::make_unique<unsigned char[]>(300);
    std::memset(source.get(), 0x5A, 300);
    // A stride of 30 is ten pixels of three bytes, so all 300 bytes are pixels; clearing and
    // freeing the source afterwards must not reach the copy.
    const CMat mat(source.get(), 30, 10, 10);
    std::memset(source.get(), 0, 300);
    source.reset();
    ASSERT_FALSE(mat.Empty());
    for (int i = 0; i < 300; ++i) ASSERT_EQ(mat.Data()[i], 0x5A) << i;
}

TEST(CMat, CopiesAreIndependent) {
    const cv::Mat picture = ocula_test::Noise(64, 48, 7);
    auto original = std::make_unique<CMat>(ocula_test::ToCMat(picture));
    CMat copy(*original);
    CMat assigned;
    assigned = *original;
    // Distinct data pointers show that the copy and the assignment each made a buffer of their
    // own.
    EXPECT_NE(copy.Data(), original->Data());
    EXPECT_NE(assigned.Data(), original->Data());

    original.reset();  // the surface replaces its frame while the script holds a copy
    EXPECT_TRUE(ocula_test::SameImage(ocula_test::FromCMat(copy), picture));
    EXPECT_TRUE(ocula_test::SameImage(ocula_test::FromCMat(assigned), picture));

    CMat moved(std::move(copy));
    EXPECT_TRUE(ocula_test::SameImage(ocula_test::FromCMat(moved), picture));
    EXPECT_TRUE(copy.Empty());  // NOLINT(bugprone-use-after-move): a moved-from matrix is empty
    EXPECT_EQ(copy.Width(), 0);
}

TEST(CMat, RejectsUnusableSources) {
    const unsigned char bits[12] = {};
    struct Case {
        const char* what;
        const unsigned char* data;
        int stride, width, height;
    };
    const Case cases[] = {
        {"null data", nullptr, 6, 2, 2},
        {"zero width", bits, 6, 0, 2},
        {"negative height", bits, 6, 2, -1},
        {"stride shorter than a row", bits, 5, 2, 2},
    };
    for (const Case& c : cases) {
        const CMat mat(c.data, c.stride, c.width, c.height);
        EXPECT_TRUE(mat.Empty()) << c.what;
        EXPECT_EQ(mat.Width(), 0) << c.what;
        EXPECT_EQ(mat.Height(), 0) << c.what;
    }
}

}  // namespace
