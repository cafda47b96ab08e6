#include "player/globalcontext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Every ctest case runs in a process of its own, so this one sees the context before any paint.
TEST(GlobalContext, CopyFrameIsNullBeforeTheFirstPicture) {
    EXPECT_EQ(GlobalContext::Instance().CopyFrame(), nullptr);
}

std::unique_ptr<ocula::CMat> Uniform(int width, int height, unsigned char value) {
    const std::vector<unsigned char> bits(static_cast<size_t>(width) * height * 3, value);
    return std::make_unique<ocula::CMat>(bits.data(), width * 3, width, height);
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

TEST(GlobalContext, ProgramFolderIsTheExecutablesFolderWithTrailingSlash) {
    const std::string& folder = GlobalContext::Instance().programFolder;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(folder, exe.parent_path().string() + "/");
}

}  // namespace
