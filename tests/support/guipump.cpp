#include "tests/support/guipump.h"

#include <atomic>
#include <thread>

#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "platform/win/types.h"

namespace testgui {

GuiEnvironment::GuiEnvironment(std::string programName, std::function<void()> afterStart,
                               std::function<void()> beforeEnd)
    : name_(std::move(programName)), afterStart_(std::move(afterStart)), beforeEnd_(std::move(beforeEnd)) {
    argv_[0] = name_.data();
}

GuiEnvironment::~GuiEnvironment() = default;

void GuiEnvironment::SetUp() {
    app_ = std::make_unique<win::GuiApplication>(argc_, argv_);
    if (afterStart_) afterStart_();
}

void GuiEnvironment::TearDown() {
    if (beforeEnd_) beforeEnd_();
    app_.reset();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return PumpUntil(done, limit, PumpOptions{});
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const PumpOptions& options) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    // A ticker on real time wakes the loop now and then, so the condition and the deadline are
    // looked at even when no message comes.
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
            if (!options.onQuit) {
                win::PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            options.onQuit(static_cast<int>(m.wParam));
        } else {
            win::DispatchMessage(&m);
        }
        if (options.afterMessage) options.afterMessage();
        ok = done();
    }
    stop = true;
    ticker.join();
    return ok;
}

bool ServeModalUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const win::DWORD self = win::GetCurrentThreadId();
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            win::PostThreadMessage(self, win::WM_NULL, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    win::RunModalLoop([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    stop = true;
    ticker.join();
    return done();
}

}  // namespace testgui
