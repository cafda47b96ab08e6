// The image files scripts name: only regular files are read, never blocking on what is opened, and
// a picture is decoded only once its header has given a size within bounds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/ocula/imagefile.h"
#include "platform/ocula/ocula.h"
#include "tests/platform/ocula/testimages.h"
#include "tests/support/waitfor.h"

namespace {

using ocula::ImageFileCheck;
using ocula::ImageFileStatus;

// A call that blocks never returns at all; one that is only slow returns well within this.
constexpr auto kDeadline = testsupport::kWaitLimit;

std::string Encoded(const cv::Mat& image, const std::string& ext) {
    if (ext == ".bmp") return ocula_test::Bmp24(image);
    if (ext == ".ppm") {
        std::string ppm = "P6\n" + std::to_string(image.cols) + " " + std::to_string(image.rows) + "\n255\n";
        for (int y = 0; y < image.rows; ++y)
            ppm.append(reinterpret_cast<const char*>(image.ptr(y)), image.cols * 3);
        return ppm;
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ext == ".png" ? ocula::detail::EncodePng(image, bytes)
                              : ocula::detail::EncodeJpeg(image, 95, bytes));
    return std::string(bytes.begin(), bytes.end());
}

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        picture_ = ocula_test::Noise(320, 240, 5);
        frame_ = ocula_test::ToCMat(picture_);
    }
    ocula_test::TempFolder folder_;
    cv::Mat picture_;
    ocula::CMat frame_;
};

// What is no regular file is never opened for reading in a way that could block: both functions
// give up at once and say why, and the picture is not searched.
TEST_F(ImageFiles, OnlyRegularFilesAreReadAndNothingBlocks) {
    const std::string fifo = folder_ / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);  // a writer that never writes
    const std::string pipePath = "/proc/self/fd/" + std::to_string(pipeFds[0]);
    const std::string folder = folder_ / "folder.png";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const char* const paths[] = {fifo.c_str(), pipePath.c_str(), folder.c_str(), "/dev/zero", "/dev/null"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        for (const bool find : {true, false}) {
            ImageFileCheck check;
            auto call = std::async(std::launch::async, [&] {
                ocula::HRECT found;
                int score = 0;
                return find ? ocula::FindImage(frame_, path, found, score, 1, &check)
                            : ocula::CmpImage(frame_, {0, 0, 40, 30}, path, score, &check);
            });
            if (call.wait_for(kDeadline) != std::future_status::ready) {
                // Let the blocked call go before the test ends.
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                ::close(pipeFds[1]);
                pipeFds[1] = -1;
                call.wait();
                FAIL() << (find ? "FindImage" : "CmpImage") << " blocked";
            }
            EXPECT_FALSE(call.get());
            EXPECT_EQ(check.status, ImageFileStatus::NotAFile);
        }
    }
    ::close(pipeFds[0]);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
}

// An image bomb is refused from its header: larger than the frame for FindImage, beyond the bound
// of CmpImage; the sizes it claims come back for the caller to tell. A picture within the bounds
// is still read.
TEST_F(ImageFiles, TheHeaderSizeIsCheckedBeforeDecoding) {
    std::string jpeg = Encoded(ocula_test::Noise(64, 48, 6), ".jpg");
    // The frame header of the encoder's JPEG: its height and width, patched to 40000 x 50000.
    const size_t sof = jpeg.find("\xFF\xC0", 2);
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(0x9C), jpeg[sof + 6] = char(0x40), jpeg[sof + 7] = char(0xC3),
               jpeg[sof + 8] = char(0x50);
    std::string bmp = Encoded(ocula_test::Noise(64, 48, 6), ".bmp");
    bmp[18] = 0, bmp[19] = 0, bmp[20] = 0x01, bmp[21] = 0;  // 65536 wide
    struct Case {
        const char* what;
        std::string bytes;
        int64_t width, height;
    } const cases[] = {
        {"a PNG bomb", ocula_test::PngBomb(30000, 30000), 30000, 30000},
        {"a JPEG claiming 50000 x 40000", jpeg, 50000, 40000},
        {"a BMP claiming 65536 x 48", bmp, 65536, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder_ / "large";
        ASSERT_TRUE(ocula_test::WriteBytes(path, c.bytes));
        ImageFileCheck check;
        ocula::HRECT found;
        int score = 0;
        EXPECT_FALSE(ocula::FindImage(frame_, path, found, score, 1, &check));
        EXPECT_EQ(score, ocula::kNoMatchScore);
        EXPECT_EQ(check.status, ImageFileStatus::TooLarge);
        EXPECT_EQ(check.width, c.width);
        EXPECT_EQ(check.height, c.height);
        EXPECT_EQ(check.maxWidth, 320);
        EXPECT_EQ(check.maxHeight, 240);
        check = {};
        EXPECT_FALSE(ocula::CmpImage(frame_, {0, 0, 40, 30}, path, score, &check));
        EXPECT_EQ(check.status, ImageFileStatus::TooLarge);
        EXPECT_EQ(check.maxWidth, ocula::kMaxImageSide);
    }
    // The whole frame as a file of each kind is within the bounds of both.
    for (const char* ext : {".png", ".bmp"}) {
        SCOPED_TRACE(ext);
        const std::string path = folder_ / (std::string("whole") + ext);
        ASSERT_TRUE(ocula_test::WriteBytes(path, Encoded(picture_, ext)));
        ImageFileCheck check;
        ocula::HRECT found;
        int score = -1;
        EXPECT_TRUE(ocula::FindImage(frame_, path, found, score, 0, &check));
        EXPECT_EQ(check.status, ImageFileStatus::Read);
        EXPECT_EQ(score, 0);
        EXPECT_TRUE(ocula::CmpImage(frame_, {0, 0, 320, 240}, path, score, &check));
        EXPECT_EQ(score, 0);
    }
}

// The sizes each kind of header gives, and the bytes that give none.
TEST(ImageHeaders, SizesOfEachKindAndNoneFromOtherBytes) {
    const cv::Mat image = ocula_test::Noise(37, 23, 8);
    cv::Mat flipped;
    cv::flip(image, flipped, 0);
    struct Case {
        const char* what;
        std::string bytes;
        bool read;
    };
    std::string topDown = Encoded(image, ".bmp");
    const int32_t negative = -23;
    std::memcpy(topDown.data() + 22, &negative, 4);
    const std::string png = Encoded(image, ".png");
    const std::string jpeg = Encoded(image, ".jpg");
    const Case cases[] = {
        {"png", png, true},
        {"jpeg", jpeg, true},
        {"bmp", Encoded(image, ".bmp"), true},
        {"bmp stored top row first", topDown, true},
        {"png cut inside its header", png.substr(0, 20), false},
        {"jpeg cut before its frame header", jpeg.substr(0, jpeg.find("\xFF\xC0")), false},
        {"ppm", Encoded(image, ".ppm"), false},
        {"text", "just some text, long enough to be a header of some kind", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t width = -1, height = -1;
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(ocula::detail::ReadImageSize({data, c.bytes.size()}, width, height), c.read);
        if (c.read) {
            EXPECT_EQ(width, 37);
            EXPECT_EQ(height, 23);
        }
    }
}

}  // namespace
