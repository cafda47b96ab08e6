/*
 * Records the result messages that the client's jobs send to a real window running on its own
 * thread. The window procedure keeps only a fixed set of message ids. For each one it copies the
 * text the lParam points to, or keeps lParam as a number. It appends the result under the mutex,
 * calls the registered handler outside the lock, and then wakes any waiters. WaitFor waits on the
 * condition variable for a matching result, for up to 20 seconds. results() returns a copy taken
 * under the same lock.
 */
#include "tests/skydesk/service/resultwindow.h"

#include <chrono>

#include "platform/win/message.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"

namespace testsupport {
namespace {

bool CarriesText(win::UINT message, win::WPARAM code) {
    // On the devices message only these three codes carry a text; its other codes carry a number.
    // The five other messages listed here always carry a text.
    if (message == WM_API_DEVICES)
        return code == kDevicesReady || code == kDevicesFailed || code == kGroupsRead;
    return message == WM_API_LOGIN || message == WM_API_LOGOUT || message == WM_API_CAPTCHA ||
           message == WM_API_GROUPS_SAVED || message == WM_API_SESSION_ENDED;
}

}  // namespace

ResultWindow::ResultWindow() {
    // Proc finds this object through the window's user data. Until that is set it records nothing.
    window_ = std::make_unique<WindowThread>(L"ResultWindow", &ResultWindow::Proc, this);
}

ResultWindow::~ResultWindow() {
    // Reset in the body so the window thread is gone before the mutex, condition variable and
    // vector it uses are destroyed.
    window_.reset();
}

std::vector<Result> ResultWindow::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

bool ResultWindow::WaitFor(win::UINT message, win::WPARAM code) {
    std::unique_lock lock(mutex_);
    // The predicate scans every recorded result, so a result that arrived before WaitFor was
    // called also counts.
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
        for (const Result& r : results_)
            if (r.message == message && r.code == code) return true;
        return false;
    });
}

void ResultWindow::OnResult(std::function<void(const Result&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

win::LRESULT ResultWindow::Proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    auto* self = reinterpret_cast<ResultWindow*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
    // Quit is handled before the user data is checked, so the thread can end even if no object is
    // attached.
    if (message == kWindowThreadQuit) {
        win::PostQuitMessage(0);
        return 0;
    }
    if (self == nullptr ||
        (message != WM_API_LOGIN && message != WM_API_LOGOUT && message != WM_API_CAPTCHA &&
         message != WM_API_DEVICES && message != WM_API_PLAY && message != WM_API_REBOOT &&
         message != WM_API_GROUPS_SAVED && message != WM_API_DEVICE_UPLOAD &&
         message != WM_API_DEVICE_UPLOAD_PROGRESS && message != WM_API_CLOUD_UPLOAD &&
         message != WM_API_CLOUD_UPLOAD_PROGRESS && message != WM_API_SESSION_ENDED))
        return win::DefWindowProc(hwnd, message, wParam, lParam);
    Result result;
    result.message = message;
    result.code = wParam;
    if (CarriesText(message, wParam)) {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        // The text is copied now because the pointer is only valid while the sender waits; a null
        // pointer becomes an empty text.
        result.text = text != nullptr ? text : L"";
    } else {
        result.value = lParam;
    }
    // The handler is copied under the lock and called outside it. This lets a handler call
    // results(), which takes the same non-recursive mutex, without deadlocking.
    std::function<void(const Result&)> handler;
    {
        std::lock_guard lock(self->mutex_);
        self->results_.push_back(result);
        handler = self->handler_;
    }
    if (handler) handler(result);
    // Waiters are woken only after the handler has run for this result.
    self->arrived_.notify_all();
    return 1;
}

}  // namespace testsupport
