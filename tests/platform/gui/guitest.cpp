#include "guitest.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gui/guiapplication.h"
#include "platform/gui/paint.h"
#include "platform/win/messages.h"

namespace guitest {

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = new win::GuiApplication(argc_, argv_); }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[16] = "test_gui";
    char* argv_[2] = {name_, nullptr};
    win::GuiApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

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

bool PumpUntil(const std::function<bool()>& done) {
    using clock = std::chrono::steady_clock;
    // Generous: on a loaded machine the X server lags by seconds.
    const auto deadline = clock::now() + std::chrono::seconds(30);
    // A ticker on real time wakes the loop now and then, so the condition and the deadline are
    // looked at also while the platform clock is driven by the test.
    const win::DWORD self = win::GetCurrentThreadId();
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            win::PostThreadMessage(self, win::WM_NULL, 0, 0);
        }
    });
    bool ok = done();
    while (!ok && clock::now() < deadline) {
        win::MSG m;
        if (win::GetMessage(&m, nullptr, 0, 0) == 0) {
            win::PostQuitMessage(int(m.wParam));
            break;
        }
        win::DispatchMessage(&m);
        ok = done();
    }
    stop = true;
    ticker.join();
    return ok;
}

win::HWND CreateRecordingWindow(const std::wstring& title, int x, int y, int w, int h, win::DWORD exStyle) {
    static const bool registered = win::RegisterClass(L"GuiTestRecorder", RecordingProc);
    (void)registered;
    win::HWND hwnd =
        win::CreateWindowEx(exStyle, L"GuiTestRecorder", title, win::WS_POPUP, x, y, w, h, nullptr, nullptr);
    std::lock_guard lock(g_mutex);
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
