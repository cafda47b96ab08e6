/*
 * Gives the display suites popup windows whose procedure logs every message they receive, then
 * hands each message on to the default procedure. The log is one list per window handle, guarded
 * by a mutex. Tests read and clear a window's list through SeenBy.
 */
#include "guitest.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gui/guiapplication.h"
#include "platform/gui/paint.h"
#include "platform/win/messages.h"
#include "tests/support/guipump.h"

namespace guitest {

namespace {

// Registering at static initialisation puts the GUI environment in place before any test runs.
[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testgui::GuiEnvironment("test_gui"));

std::mutex g_mutex;
std::map<win::HWND, std::vector<Seen>> g_seen;

win::LRESULT RecordingProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    {
        std::lock_guard lock(g_mutex);
        g_seen[hwnd].push_back({msg, wParam, lParam});
    }
    return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

win::HWND CreateRecordingWindow(const std::wstring& title, int x, int y, int w, int h, win::DWORD exStyle) {
    // A function-local static registers the class once, on the first window created.
    static const bool registered = win::RegisterClass(L"GuiTestRecorder", RecordingProc);
    (void)registered;
    win::HWND hwnd =
        win::CreateWindowEx(exStyle, L"GuiTestRecorder", title, win::WS_POPUP, x, y, w, h, nullptr, nullptr);
    std::lock_guard lock(g_mutex);
    // A handle value can be reused, so its list is emptied before the window is returned.
    g_seen[hwnd].clear();
    return hwnd;
}

std::vector<Seen>& SeenBy(win::HWND hwnd) {
    std::lock_guard lock(g_mutex);
    return g_seen[hwnd];
}

std::string OutputFolder() {
    return std::filesystem::current_path().string();
}

}  // namespace guitest
