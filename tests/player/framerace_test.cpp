// Run under ThreadSanitizer by `./run tsan`: the script thread copies the picture while the UI
// thread keeps replacing it, and the last holder of a replaced picture frees it on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "player/globalcontext.h"

namespace {

// A decoded picture of one value in every byte.
std::shared_ptr<const VIDEO_DATA> Uniform(int width, int height, unsigned char value) {
    VideoFrame picture = VIDEO_DATA::Allocate(width, height);
    std::memset(picture->data, value, static_cast<size_t>(picture->size));
    return picture;
}

// A copy is whole: one size and one value throughout, the value matching the size it came with.
void ExpectWhole(const ocula::CMat& copy) {
    const unsigned char value = copy.Data()[0];
    ASSERT_EQ(copy.Width(), 16 + value % 7);
    ASSERT_EQ(copy.Height(), 9 + value % 5);
    const size_t bytes = static_cast<size_t>(copy.Stride()) * copy.Height();
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(copy.Data()[i], value) << i;
}

TEST(GlobalContextThreads, CopyStaysValidWhileAnotherThreadReplacesTheFrame) {
    GlobalContext& context = GlobalContext::Instance();
    context.ReplaceFrame(Uniform(16, 9, 0));
    constexpr int kReplacements = 2000;
    std::atomic<bool> done{false};

    std::thread ui([&] {
        for (int i = 1; i <= kReplacements; ++i) {
            const auto value = static_cast<unsigned char>(i % 256);
            context.ReplaceFrame(Uniform(16 + value % 7, 9 + value % 5, value));
        }
        done = true;
    });

    std::unique_ptr<ocula::CMat> held = context.CopyFrame();  // kept across all replacements
    int copies = 0;
    while (!done || copies == 0) {
        std::unique_ptr<ocula::CMat> copy = context.CopyFrame();
        if (copy == nullptr) {
            ADD_FAILURE() << "the picture vanished while being replaced";
            break;
        }
        ExpectWhole(*copy);
        if (::testing::Test::HasFatalFailure()) break;
        ++copies;
    }
    ui.join();

    ASSERT_NE(held, nullptr);
    ExpectWhole(*held);
    const std::unique_ptr<ocula::CMat> last = context.CopyFrame();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Data()[0], kReplacements % 256);
    ExpectWhole(*last);
}

}  // namespace
