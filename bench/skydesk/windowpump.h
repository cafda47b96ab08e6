#pragma once
// The window benchmarks' message pump: serves the window on this thread until done() holds or the
// time is up. A ticker posts to the thread every `tick`, so that the condition is looked at even
// when no message comes.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/thread.h"

namespace bench {

inline bool PumpWindow(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       std::chrono::milliseconds tick) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const win::DWORD self = win::GetCurrentThreadId();
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            std::this_thread::sleep_for(tick);
            win::PostThreadMessage(self, win::WM_NULL, 0, 0);
        }
    });
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        win::MSG m;
        if (win::GetMessage(&m, nullptr, 0, 0) == 0) break;
        win::DispatchMessage(&m);
        ok = done();
    }
    stop = true;
    ticker.join();
    return ok;
}

}  // namespace bench
