#pragma once
// The main window as the jobs see it: a real window on a thread of its own running a message
// loop, recording every result message (WM_USER + 10 … + 280). A result's text is copied while
// the message is handled, as the real window does, because the job's text is gone once the send
// returns.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/types.h"
#include "tests/skydesk/service/windowthread.h"

namespace testsupport {

class JobWindow {
public:
    struct Received {
        win::UINT message = 0;
        win::WPARAM code = 0;
        std::wstring text;      // when the message carries a text
        win::LPARAM value = 0;  // when it carries a number
    };

    // Which results carry a text in lParam (the others a number); default: all but the update
    // progress (WM_API_STARTUP with 1046), the app tags (WM_API_APPS with 1257) and the APK
    // upload (WM_API_APK_UPLOAD).
    explicit JobWindow(std::function<bool(win::UINT, win::WPARAM)> carriesText = {});
    ~JobWindow();
    JobWindow(const JobWindow&) = delete;
    JobWindow& operator=(const JobWindow&) = delete;

    win::HWND hwnd() const { return window_->hwnd(); }
    std::vector<Received> received() const;
    // The received results of one message.
    std::vector<Received> receivedOf(win::UINT message) const;
    void clear();

private:
    static win::LRESULT Proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

    std::function<bool(win::UINT, win::WPARAM)> carriesText_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    // Last: the window thread ends before what its procedure uses.
    std::unique_ptr<WindowThread> window_;
};

}  // namespace testsupport
