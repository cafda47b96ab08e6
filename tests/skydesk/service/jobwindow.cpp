/*
 * Records the result messages that jobs send to a window running its own message loop on a thread
 * of its own. Proc runs on that thread and finds the JobWindow through the window's GWLP_USERDATA.
 * It copies each message in the result range into received_ under mutex_, as text or as a number
 * according to carriesText_. The test thread reads copies through received(), receivedOf() and
 * clear(), which take the same mutex.
 */
#include "tests/skydesk/service/jobwindow.h"

#include "platform/win/message.h"
#include "platform/win/window.h"
#include "skydesk/service/apimessages.h"

namespace testsupport {
namespace {

// Both ends of this range are included; messages outside it go to DefWindowProc.
constexpr win::UINT kFirstResult = win::WM_USER + 10;
constexpr win::UINT kLastResult = win::WM_USER + 280;

}  // namespace

JobWindow::JobWindow(std::function<bool(win::UINT, win::WPARAM)> carriesText)
    : carriesText_(std::move(carriesText)) {
    if (!carriesText_) {
        // By default everything carries a text except the three number-carrying results named in
        // the header.
        carriesText_ = [](win::UINT message, win::WPARAM code) {
            return !(message == WM_API_STARTUP && code == kStartupUpdateProgress) &&
                   !(message == WM_API_APPS && code == kAppTagsListed) && message != WM_API_APK_UPLOAD;
        };
    }
    window_ = std::make_unique<WindowThread>(L"JobWindow", &JobWindow::Proc, this);
}

JobWindow::~JobWindow() {
    window_.reset();
}

std::vector<JobWindow::Received> JobWindow::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<JobWindow::Received> JobWindow::receivedOf(win::UINT message) const {
    std::vector<Received> out;
    // received() copies the list under the lock, so the filtering runs on the copy without holding
    // the mutex.
    for (const Received& r : received()) {
        if (r.message == message) out.push_back(r);
    }
    return out;
}

void JobWindow::clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

win::LRESULT JobWindow::Proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    auto* self = reinterpret_cast<JobWindow*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
    // This message ends the window thread's loop.
    if (message == kWindowThreadQuit) {
        win::PostQuitMessage(0);
        return 0;
    }
    // self is null until the user data is set, so messages that arrive before then take the
    // default path.
    if (self != nullptr && message >= kFirstResult && message <= kLastResult) {
        Received received;
        received.message = message;
        received.code = wParam;
        if (self->carriesText_(message, wParam)) {
            // The text is copied now, while the sender still waits on the send; a null pointer is
            // stored as an empty text.
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            received.text = text != nullptr ? text : L"";
        } else {
            received.value = lParam;
        }
        std::lock_guard lock(self->mutex_);
        self->received_.push_back(std::move(received));
        return 1;
    }
    return win::DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace testsupport
