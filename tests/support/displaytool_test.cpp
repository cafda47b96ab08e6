// The display tools as the process suites use them.

#include "tests/support/displaytool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/testhooks.h"
#include "platform/win/window.h"
#include "tests/support/childprocess.h"
#include "tests/support/guipump.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kGui =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_support"));

// A window of this process on the screen is found among this process's windows only: a process
// that shows none (a child here) has none, however many other windows the display shows.
TEST(ShownXWindows, AreThoseOfTheProcessOnly) {
    ASSERT_TRUE(win::RegisterClass(L"SupportTestShown", &win::DefWindowProc));
    win::HWND hwnd = win::CreateWindowEx(0, L"SupportTestShown", L"shown", win::WS_POPUP, 30, 30, 160, 90,
                                         nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    win::ShowWindow(hwnd, win::SW_SHOW);
    std::vector<std::string> own;
    EXPECT_TRUE(testgui::PumpUntil([&] {
        own = testgui::ShownXWindowsOf(getpid());
        return !own.empty();
    }));

    // It writes nothing: the temporary folder serves as its working folder.
    testsupport::ChildProcess windowless(
        {.program = "/bin/sleep", .args = {"60"}, .folder = std::filesystem::temp_directory_path()});
    ASSERT_GT(windowless.Pid(), 0);
    EXPECT_EQ(testgui::ShownXWindowsOf(windowless.Pid()), std::vector<std::string>{});
    win::DestroyWindow(hwnd);
}

}  // namespace
