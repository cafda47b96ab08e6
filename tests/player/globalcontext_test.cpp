#include "player/globalcontext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The suite's first case, the first in its process: it sees the context before any paint.
TEST(GlobalContext, CopyFrameIsNullBeforeTheFirstPicture) {
    EXPECT_EQ(GlobalContext::Instance().CopyFrame(), nullptr);
}

// A decoded picture of one value in every byte.
std::shared_ptr<const VIDEO_DATA> Uniform(int width, int height, unsigned char value) {
    VideoFrame picture = VIDEO_DATA::Allocate(width, height);
    std::memset(picture->data, value, static_cast<size_t>(picture->size));
    return picture;
}

TEST(GlobalContext, CopiesAreIndependentOfTheStoredPicture) {
    GlobalContext& context = GlobalContext::Instance();
    context.ReplaceFrame(Uniform(4, 3, 0x11));
    std::unique_ptr<ocula::CMat> first = context.CopyFrame();
    std::unique_ptr<ocula::CMat> second = context.CopyFrame();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first->Data(), second->Data());

    // Replacing the picture leaves earlier copies as they were; the next copy shows the new one.
    context.ReplaceFrame(Uniform(2, 5, 0x22));
    first.reset();
    ASSERT_EQ(second->Width(), 4);
    ASSERT_EQ(second->Height(), 3);
    for (int i = 0; i < 4 * 3 * 3; ++i) ASSERT_EQ(second->Data()[i], 0x11);
    const std::unique_ptr<ocula::CMat> third = context.CopyFrame();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Width(), 2);
    EXPECT_EQ(third->Height(), 5);
    EXPECT_EQ(third->Data()[0], 0x22);
}

// The copy is turned as the picture was drawn. Each pixel of the 3 x 2 picture carries its index
// (y * 3 + x) in blue and 200 + index in red; `at` lists, row by row, the index each pixel of the copy
// must show.
TEST(GlobalContext, TheCopyIsTurnedAsThePictureWasDrawn) {
    struct Case {
        int rotation;
        int width, height;
        std::vector<int> at;
    };
    const Case cases[] = {
        {0, 3, 2, {0, 1, 2, 3, 4, 5}},
        // Landscape window, portrait-shaped turn: a quarter anticlockwise.
        {90, 2, 3, {2, 5, 1, 4, 0, 3}},
        // Portrait window, landscape frame: a quarter clockwise.
        {270, 2, 3, {3, 0, 4, 1, 5, 2}},
    };
    GlobalContext& context = GlobalContext::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        VideoFrame picture = VIDEO_DATA::Allocate(3, 2);
        for (int i = 0; i < 6; ++i) {
            uint8_t* pixel = picture->data + i * 4;
            pixel[0] = static_cast<uint8_t>(i);
            pixel[1] = 100;
            pixel[2] = static_cast<uint8_t>(200 + i);
            pixel[3] = 255;
        }
        context.ReplaceFrame(std::move(picture), c.rotation);
        const std::unique_ptr<ocula::CMat> copy = context.CopyFrame();
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->Width(), c.width);
        ASSERT_EQ(copy->Height(), c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const unsigned char* bgr = copy->Data() + y * copy->Stride() + x * 3;
                const int want = c.at[static_cast<size_t>(y * c.width + x)];
                EXPECT_EQ(bgr[0], want) << x << "," << y;
                EXPECT_EQ(bgr[1], 100) << x << "," << y;
                EXPECT_EQ(bgr[2], 200 + want) << x << "," << y;
            }
        }
    }
    // Forgetting the picture: no copy any more.
    context.ReplaceFrame(nullptr);
    EXPECT_EQ(context.CopyFrame(), nullptr);
}

TEST(GlobalContext, ProgramFolderIsTheExecutablesFolderWithTrailingSlash) {
    const std::string& folder = GlobalContext::Instance().programFolder;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(folder, exe.parent_path().string() + "/");
}

}  // namespace
