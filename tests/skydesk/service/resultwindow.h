#pragma once
// The main window as the session, device and launch jobs see it: a real window on a thread of
// its own running a message loop, recording every result message of those jobs. Texts are copied
// while the message is handled, as the real window does (the job's text is gone once the send
// returns). A test may act inside the handling of a message, while the job waits in its send.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/types.h"
#include "tests/skydesk/service/windowthread.h"

namespace testsupport {

struct Result {
    win::UINT message = 0;
    win::WPARAM code = 0;
    std::wstring text;      // messages that carry a text
    win::LPARAM value = 0;  // messages that carry a number (index, percentage)
};

class ResultWindow {
public:
    ResultWindow();
    ~ResultWindow();
    ResultWindow(const ResultWindow&) = delete;
    ResultWindow& operator=(const ResultWindow&) = delete;

    win::HWND hwnd() const { return window_->hwnd(); }
    std::vector<Result> results() const;
    // Waits until a result with this message and code has arrived (or about 20 s passed, which
    // only a broken job takes); true when it has.
    bool WaitFor(win::UINT message, win::WPARAM code);
    // Called on the window's thread for every result, after it was recorded.
    void OnResult(std::function<void(const Result&)> handler);

private:
    static win::LRESULT Proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Result> results_;
    std::function<void(const Result&)> handler_;
    // Last: the window thread ends before what its procedure uses.
    std::unique_ptr<WindowThread> window_;
};

}  // namespace testsupport
