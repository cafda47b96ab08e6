#pragma once
// Shared state of the window and message layer; not part of the public API.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/crossprocess.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace win::detail {

struct ThreadQueue;

// A message sent from another thread, waiting to be served. `done` and `result` are guarded by
// the sender's queue mutex, on whose condition variable the sender waits.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<ThreadQueue> sender;
    bool done = false;
    LRESULT result = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    int64_t due = 0;
    TIMERPROC proc = nullptr;
};

struct ThreadQueue {
    DWORD tid = 0;
    std::mutex mutex;
    std::condition_variable cv;
    bool alive = true;
    uint64_t events = 0;  // bumped by every Wake: a waiter compares it to see whether to wait
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::vector<HWND> paintPending;
    UINT_PTR nextThreadTimerId = 1;
    std::shared_ptr<std::function<void(int)>> waitHook;
    std::shared_ptr<std::function<void()>> wakeHook;
    // When GetMessage last looked past the posted messages (to the display, paints and timers),
    // on the real steady clock: a run of posted messages that goes on longer gives them a turn.
    std::chrono::steady_clock::time_point lastLowTurn{};

    // Call without holding `mutex`.
    void Wake();
};

struct WindowRecord {
    HWND hwnd = nullptr;
    std::wstring className;
    std::wstring title;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    RECT bounds;
    bool visible = false;
    bool destroying = false;
    DWORD tid = 0;
    std::weak_ptr<ThreadQueue> queue;
    std::shared_ptr<WindowExtension> extension;
};

// Lock order: the registry mutex is never taken while a queue mutex is held, nor a queue mutex
// while the registry mutex is held.
struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::unordered_map<uint32_t, std::shared_ptr<WindowRecord>> windows;
    uint32_t nextIndex = 1;  // starts where Reg() says (a random point)
    std::unordered_map<std::wstring, WNDPROC> classes;
    std::function<void(HWND, const CREATESTRUCT&)> createdHook;
};

Registry& Reg();
DWORD Pid();
bool IsLocal(HWND hwnd);
std::shared_ptr<WindowRecord> FindWindow(HWND hwnd);
// The calling thread's queue, created at first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// Ends the calling thread's queue: its windows go, pending sends get 0. Thread helpers call it
// before they report a thread as ended; otherwise it runs when the thread's locals are destroyed.
void TeardownCurrentThread();
// Serves one sent message (calls the procedure and replies).
void Serve(const std::shared_ptr<SentMessage>& sent);
void Reply(const std::shared_ptr<SentMessage>& sent, LRESULT result);
// Blocks the calling thread (whose queue is `me`) until `sent` is replied to, serving the messages
// sent to it meanwhile (never its posted ones nor display events).
LRESULT AwaitReply(ThreadQueue& me, SentMessage& sent);
// Waits on the calling thread's queue until something is queued (events differs from `seen`),
// the clock reaches deadlineMs (< 0: none) or, with the hook, the display processed events.
void WaitOnQueue(ThreadQueue& q, uint64_t seen, int64_t deadlineMs, bool mayUseHook);
// Serves every sent message now waiting; returns how many.
int ServeAll(ThreadQueue& q);
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Cross-process side (crossprocess.cpp).
std::vector<WindowListing> LocalListing();
std::optional<WindowListing> RemoteListing(HWND hwnd);
bool RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace win::detail
