/*
 * Tests SaveImg, which writes a whole frame or a rectangle of it, with the format chosen by the
 * file extension. The fixture builds a 200x120 noise picture and its CMat in a fresh folder. After
 * a save, ExpectOnlyFiles lists the folder so that a temporary or partial file left behind fails
 * the test. The tests cover exact PNG contents and header, PNG or JPEG by extension including
 * upper case, clipping of an overhanging rectangle and whole replacement of an existing file. They
 * also check that bad extensions, folders, rectangles or frames are refused without touching an
 * existing file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ocula/ocula.h"
#include "tests/platform/ocula/testimages.h"

namespace {

using ocula::CMat;
using ocula::HRECT;
using ocula_test::TempFolder;
namespace fs = std::filesystem;

class ImageSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        picture_ = ocula_test::Noise(200, 120, 11);
        frame_ = ocula_test::ToCMat(picture_);
    }

    // Only the named files, no temporary left behind.
    void ExpectOnlyFiles(std::initializer_list<std::string> names) {
        // Every entry must be named in the list and the counts must match; with distinct names,
        // these two checks together mean exactly the listed files exist.
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            ++count;
            EXPECT_NE(std::find(names.begin(), names.end(), entry.path().filename().string()), names.end())
                << entry.path();
        }
        EXPECT_EQ(count, names.size());
    }

    TempFolder folder_;
    cv::Mat picture_;
    CMat frame_;
};

TEST_F(ImageSave, RectangleWritesExactlyThatPartAsPng) {
    const std::string path = folder_ / "capture.png";
    ASSERT_TRUE(ocula::SaveImg(frame_, HRECT{13, 7, 57, 31}, path));
    const cv::Mat written = ocula_test::ReadImage(path);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.cols, 57);
    EXPECT_EQ(written.rows, 31);
    // PNG is lossless, so the file must equal that part of the picture pixel for pixel.
    EXPECT_TRUE(ocula_test::SameImage(written, picture_(cv::Rect(13, 7, 57, 31))));
    // A PNG of 8-bit samples, red, green and blue: the header's bit depth and colour type.
    std::ifstream file(path, std::ios::binary);
    char header[26] = {};
    file.read(header, sizeof header);
    EXPECT_EQ(std::string(header + 1, 3), "PNG");
    // Offset 24 follows the 8-byte signature, 4-byte chunk length, 4-byte chunk type and the
    // 4-byte IHDR width and height: 8 + 4 + 4 + 4 + 4 = 24. Colour type 2 at offset 25 is
    // truecolour.
    EXPECT_EQ(header[24], 8);
    EXPECT_EQ(header[25], 2);
    ExpectOnlyFiles({"capture.png"});
}

TEST_F(ImageSave, WholeFrameAsPngAndJpegByExtension) {
    const std::string png = folder_ / "whole.PNG";
    const std::string jpeg = folder_ / "thumb.jpeg";
    ASSERT_TRUE(ocula::SaveImg(frame_, png));
    ASSERT_TRUE(ocula::SaveImg(frame_, jpeg));
    EXPECT_TRUE(ocula_test::SameImage(ocula_test::ReadImage(png), picture_));

    std::ifstream file(jpeg, std::ios::binary);
    unsigned char magic[3] = {};
    file.read(reinterpret_cast<char*>(magic), 3);
    // A JPEG opens with the FF D8 start marker, followed by the FF of its next marker.
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);
    EXPECT_EQ(magic[2], 0xFF);
    const cv::Mat decoded = ocula_test::ReadImage(jpeg);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded.size(), picture_.size());
    // Lossy, but the same picture: a flat-colour frame keeps its colour.
    const cv::Mat flat(60, 80, CV_8UC3, cv::Scalar(200, 40, 90));
    const std::string flatPath = folder_ / "flat.jpeg";
    ASSERT_TRUE(ocula::SaveImg(ocula_test::ToCMat(flat), flatPath));
    EXPECT_LE(cv::norm(ocula_test::ReadImage(flatPath), flat, cv::NORM_INF), 4.0);
}

TEST_F(ImageSave, RectangleIsClippedToTheFrame) {
    const std::string path = folder_ / "edge.png";
    // The rectangle is clipped: 180 + 50 = 230 becomes 200, leaving 20 columns, and 100 + 50 = 150
    // becomes 120, leaving 20 rows.
    ASSERT_TRUE(ocula::SaveImg(frame_, HRECT{180, 100, 50, 50}, path));
    EXPECT_TRUE(ocula_test::SameImage(ocula_test::ReadImage(path), picture_(cv::Rect(180, 100, 20, 20))));
}

TEST_F(ImageSave, ReplacesAnExistingFileWhole) {
    const std::string path = folder_ / "again.png";
    ASSERT_TRUE(ocula::SaveImg(frame_, path));
    ASSERT_TRUE(ocula::SaveImg(frame_, HRECT{0, 0, 5, 4}, path));
    // A 5x4 result proves the smaller save replaced the larger file rather than leaving it.
    EXPECT_EQ(ocula_test::ReadImage(path).size(), cv::Size(5, 4));
    ExpectOnlyFiles({"again.png"});
}

TEST_F(ImageSave, RefusesWhatItCannotWriteAndLeavesNothing) {
    const std::string keep = folder_ / "keep.png";
    ASSERT_TRUE(ocula::SaveImg(frame_, keep));
    // Several cases target keep; its size afterwards shows that no failed save altered it.
    const auto keptSize = fs::file_size(keep);
    struct Case {
        const char* what;
        const CMat* frame;
        HRECT rect;
        std::string path;
    };
    const CMat empty;
    const Case cases[] = {
        {"unknown extension", &frame_, HRECT{0, 0, 10, 10}, folder_ / "shot.bmpx"},
        {"no extension", &frame_, HRECT{0, 0, 10, 10}, folder_ / "shot"},
        {"dot only in a folder name", &frame_, HRECT{0, 0, 10, 10}, folder_ / "dir.png/shot"},
        {"missing folder", &frame_, HRECT{0, 0, 10, 10}, folder_ / "nowhere/shot.png"},
        {"rectangle outside the frame", &frame_, HRECT{500, 500, 10, 10}, keep},
        {"empty rectangle", &frame_, HRECT{0, 0, 0, 10}, keep},
        {"no frame", &empty, HRECT{0, 0, 10, 10}, keep},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ocula::SaveImg(*c.frame, c.rect, c.path)) << c.what;
    }
    // The whole-frame form must refuse an empty frame as well.
    EXPECT_FALSE(ocula::SaveImg(empty, keep));
    EXPECT_EQ(fs::file_size(keep), keptSize);
    ExpectOnlyFiles({"keep.png"});
}

}  // namespace
