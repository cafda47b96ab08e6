/*
 * Runs a dialog on the GUI thread while the calling thread waits in its own message loop. A shared
 * ModalState carries the done flag, the result and the close callback between the two threads.
 * Finish stores only the first result and wakes the caller with WM_NULL. If the caller's loop ends
 * unanswered, close runs on the GUI thread and quitResult is returned.
 */
#include "platform/gui/modal.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/gui/guiapplication.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"

namespace win::detail {

namespace {

struct ModalState {
    std::atomic<bool> done{false};
    std::atomic<int> result{0};
    DWORD caller = 0;
    std::mutex mutex;
    std::function<void()> close;  // GUI thread
};

}  // namespace

int RunModal(const std::function<std::function<void()>(Finish finish)>& show, int quitResult) {
    if (!GuiApplication::Exists()) return quitResult;
    auto state = std::make_shared<ModalState>();
    state->caller = GetCurrentThreadId();
    RunOnGui([state, show] {
        Finish finish = [state](int result) {
            // The exchange lets only the first call set the result; later calls return here.
            if (state->done.exchange(true)) return;
            state->result = result;
            // Wakes the caller's loop, which then sees `done`.
            PostThreadMessage(state->caller, WM_NULL, 0, 0);
        };
        std::function<void()> close = show(finish);
        std::lock_guard lock(state->mutex);
        state->close = std::move(close);
    });
    // `done` is tested again because finish may have run after the loop's last check.
    bool answered = RunModalLoop([&] { return state->done.load(); });
    if (answered || state->done) return state->result;
    RunOnGui([state] {
        std::function<void()> close;
        {
            std::lock_guard lock(state->mutex);
            close = state->close;
        }
        // Close is skipped when an answer arrived meanwhile; either way the caller gets
        // quitResult.
        if (close && !state->done) close();
    });
    return quitResult;
}

}  // namespace win::detail
