#pragma once
// The test windows that stand in for the main window live on a thread of their own: the thread
// makes the window (its procedure finds `owner` in GWLP_USERDATA from the first message it is
// sent), runs its message loop, and destroys it when the loop ends. The procedure ends the loop
// on kWindowThreadQuit, which the destructor posts before it joins the thread.

#include <future>
#include <string>
#include <thread>

#include "platform/win/message.h"
#include "platform/win/window.h"

namespace testsupport {

inline constexpr win::UINT kWindowThreadQuit = win::WM_USER + 999;

class WindowThread {
public:
    WindowThread(const std::wstring& className, win::WNDPROC proc, void* owner) {
        std::promise<win::HWND> created;
        thread_ = std::thread([&created, className, proc, owner] {
            win::RegisterClass(className, proc);
            win::HWND hwnd =
                win::CreateWindowEx(0, className, L"results", win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
            win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(owner));
            created.set_value(hwnd);
            win::MSG msg;
            while (win::GetMessage(&msg, nullptr, 0, 0) != 0) win::DispatchMessage(&msg);
            win::DestroyWindow(hwnd);
        });
        hwnd_ = created.get_future().get();
    }
    ~WindowThread() {
        win::PostMessage(hwnd_, kWindowThreadQuit, 0, 0);
        thread_.join();
    }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    win::HWND hwnd() const { return hwnd_; }

private:
    win::HWND hwnd_ = nullptr;
    std::thread thread_;
};

}  // namespace testsupport
