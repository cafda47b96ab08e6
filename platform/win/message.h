#pragma once
// Per-thread message queues and the calls that use them.
//
// Every thread that calls one of these (or owns a window) has a queue, created at its first use;
// threads started with thread.h's helpers have one before their body runs, so PostThreadMessage
// to a freshly started thread never misses.
//
// Semantics kept from the original platform because the programs' designs depend on them:
//   - SendMessage to a window of the calling thread calls its procedure directly. To a window of
//     another thread it queues the message and blocks until the owner thread has handled it. The
//     owner serves sent messages inside every wait: GetMessage, PeekMessage, modal loops
//     (RunModalLoop), MsgWaitForThread, and while it itself waits in SendMessage (so two threads
//     sending to each other do not deadlock). A send to a destroyed window, or to a thread that
//     has ended (or ends before serving it), returns 0 at once.
//   - PostMessage queues and returns; it fails (false) for a window that does not exist, and a
//     message posted to a window that is destroyed before it is taken is dropped. PostMessage with
//     a null window is a thread message to the calling thread.
//   - A thread's queue holds at most kMaxPostedMessages posted messages; PostMessage and
//     PostThreadMessage to a full queue fail (false) until the owner takes some. A poster that
//     must not lose its message waits and posts again.
//   - GetMessage order: sent messages are served first (never returned), then posted messages in
//     order, then WM_QUIT once PostQuitMessage was called and no posted message is left, then
//     WM_PAINT for invalidated windows, then WM_TIMER for due timers. One departure: when
//     GetMessage has handed out nothing but posted messages for a while (20 ms), it first takes
//     the display's input (behind the posted messages) and hands out a waiting WM_PAINT or due
//     WM_TIMER before the next posted message, so that a thread posting without pause cannot
//     keep a window from its input and its paints.
//   - Timers run on platform::SteadyMs (a driven clock drives them); a due timer yields one
//     WM_TIMER however late it is, then is due again one interval after it was handed out.
// Windows of other processes: PostMessage and SendMessage go through crossprocess.h; only the
// integers wParam and lParam travel, never what they point to.

#include <cstddef>
#include <functional>

#include "platform/win/messages.h"
#include "platform/win/types.h"

namespace win {

// Posted messages a queue holds before posts to it fail: a thread that posts faster than the
// owner takes them (a script's touches in a tight loop) would otherwise grow the process without
// end. The value is the one the programs were designed against.
inline constexpr size_t kMaxPostedMessages = 10000;

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// False when the thread has no queue (it never used one, or it ended).
bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);

// Waits for a message. Returns 0 for WM_QUIT, 1 otherwise. Filter: hwnd (null: any message of the
// thread; HWND_MESSAGE: thread messages only), msgMin..msgMax (0, 0: all).
int GetMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax);
// Never waits (except to serve sent messages). True when a message was found.
bool PeekMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeFlags);
LRESULT DispatchMessage(const MSG* msg);
// Character translation happens in platform/gui; kept so loops read as designed.
inline bool TranslateMessage(const MSG*) {
    return false;
}
void PostQuitMessage(int exitCode);
// Waits until the calling thread's queue has a message (or a timer is due), or until it has served
// a sent message.
void WaitMessage();
// Waits until the clock reaches deadlineMs (platform::SteadyMs scale), serving messages sent from
// other threads and the display's events meanwhile; posted messages stay queued for the caller.
// For a loop that paces itself but must not hold a sender up for a whole period.
void ServeMessagesUntil(int64_t deadlineMs);

// Timers. With a window: the id is the caller's, SetTimer again with the same (window, id) resets
// it, and the result is the id. Without a window: a new id is returned, the WM_TIMER goes to the
// calling thread. A TIMERPROC is called by DispatchMessage instead of the window procedure.
// Intervals below 10 ms are raised to 10 ms. Returns 0 when the window does not exist.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
bool KillTimer(HWND hwnd, UINT_PTR id);

// A modal loop (message boxes, menus, drags): takes and dispatches messages until done() is true
// (checked after every posted or sent message handled) or WM_QUIT arrives (which is posted again so
// the outer loop ends too). Returns false when it ended by WM_QUIT.
bool RunModalLoop(const std::function<bool()>& done);

// Serves the sent messages waiting for the calling thread; returns how many. For loops that are
// not ours (a native modal dialog) so that senders are not left waiting.
int ServeSentMessages();

// --- One loop with the display's event loop (for platform/gui) -----------------------------------
// Replaces how the calling thread's queue waits. Whenever a message is queued for the thread (or a
// timer may have become due, or the driven clock moved) `wake` is called, from any thread; it must
// make the thread's current or next call of `wait` return promptly, even when it comes before
// `wait` starts (Qt's event dispatcher wakeUp behaves so). Every wait of the thread that may run
// the display's events (GetMessage, WaitMessage, modal loops, MsgWaitForThread) calls
// `wait(timeoutMs)` instead of blocking on the queue's condition variable: it processes native
// events, which may call window procedures, and returns after events were processed, after a
// wake, or after timeoutMs (-1: no limit). Waits that must not run other code (SendMessage
// waiting for its reply) keep using the condition variable, which is notified as well.
// Pass empty functions to go back to the condition variable.
void SetThreadWaitHook(std::function<void(int timeoutMs)> wait, std::function<void()> wake);

}  // namespace win
