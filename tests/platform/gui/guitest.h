#pragma once
// Shared by the display suites: windows that record what they receive; the GUI application and
// the bounded message pump (testgui::PumpUntil) come from the shared helper.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "tests/support/guipump.h"

namespace guitest {

// Every message a test window received, in order.
struct Seen {
    win::UINT msg;
    win::WPARAM wParam;
    win::LPARAM lParam;
};

// A window class whose procedure records messages into a list per window (main thread use).
win::HWND CreateRecordingWindow(const std::wstring& title, int x, int y, int w, int h,
                                win::DWORD exStyle = 0);
std::vector<Seen>& SeenBy(win::HWND hwnd);

// Where a test may leave files worth looking at (screenshots): the suite's working folder.
std::string OutputFolder();

}  // namespace guitest
