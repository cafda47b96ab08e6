#pragma once
// CScript: the user's "script.lua", run against the device on a thread of its own. The main
// window's "run" button starts and stops it, and the window's teardown stops it before the
// client goes.
//
// The script's top level runs once per start; then its global `main` is called again and again,
// at most once every 100 ms (start to start), until Stop. One Lua state serves every run of the
// process, so globals of an earlier run are still there in the next one (unless that run reached
// the heap limit, below).
//
// Scripts are passed around between users, so a script runs fenced in: it is loaded as text only
// (never as a precompiled chunk) and sees the base functions without dofile and loadfile (load
// takes text only), string, table, math, utf8, coroutine and, of os, only clock, time and date; no
// io, package or debug. What it may do to the device and the machine is the twelve functions
// below: tap and press keys, wait, read a clock, log, show a toast, and find, compare, read and
// save parts of the latest picture.
//
// Stop always returns promptly, whatever the script does, so that closing the window never hangs
// on a script. The script runs in this process, so every way it could keep the thread from
// looking at the stop is closed:
//   - a `sleep` wakes at once;
//   - Lua code is stopped by an error raised from a hook, at every call (of Lua or C functions)
//     and every 1000 instructions; once stopped, every instruction raises again, so a script
//     that catches the error cannot go on;
//   - the interpreter runs message handlers and finalizers with hooks off: xpcall's message
//     handler is skipped once the script is stopping, and a script's __gc metamethods are never
//     run (setmetatable leaves them out);
//   - the library functions whose work is not bounded by their result (string.rep, the pattern
//     functions, table.move/insert/remove) are bounded stand-ins (scriptlibrary.h);
//   - everything else is bounded by what it allocates, and the heap is capped.
// Running the script in a process of its own would bound it too, but the engine keeps one Lua
// state across runs (globals survive a stop) and hands the script the latest picture in memory;
// a process per script would lose the first and copy the second at every call.
//
// Bounds on what a script can make Player do: its heap (the script ends with an ERROR line when
// it reaches kScriptHeapLimit, and the next start begins with a fresh state, since the old one may
// be full of the script's globals), its toasts (kMaxScriptToasts on screen; showing one more closes
// the oldest), and its posts to the main window (a full queue makes `touch` and `keyevent` wait
// for room, or for the stop).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/thread.h"
#include "platform/win/types.h"

struct lua_State;

// The script's heap: what it may allocate before it is ended. Device scripts keep a few tables of
// coordinates and texts; pictures live outside the heap.
inline constexpr size_t kScriptHeapLimit = size_t(64) << 20;
// Toasts of the script on screen at once.
inline constexpr size_t kMaxScriptToasts = 3;

class CScript {
public:
    static CScript& Instance();

    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // UI thread. Start does nothing while a script thread exists (also one whose script has
    // failed); Stop returns once the thread has ended (safe when none runs).
    void Start();
    void Stop();

    bool IsRunning() const { return running_.load(); }
    // Script thread: true once Stop was called, or once the script reached its heap limit.
    bool ShouldStop() const { return !running_.load() || heap_.exceeded.load(); }

    // Script thread: calls the global `main` once; false (and an ERROR line in the script log)
    // when that fails.
    bool CallMain();
    // Script thread: waits ms milliseconds on the program clock, or less when Stop comes first.
    // False when it was cut short by Stop.
    bool Wait(int64_t ms);
    // Script thread: posts a touch or key to the main window; while the window has not yet taken
    // a few dozen of them, or its queue is full, waits (for the stop too). False when the post was
    // given up: the script was stopped, or the window is gone.
    bool PostToMainWindow(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
    // UI thread: the window took (or dropped) one of the script's posts.
    void PostTaken();
    // Script thread: shows a toast; with kMaxScriptToasts of them on screen, the oldest goes
    // first.
    void ShowToast(const std::wstring& text, int seconds);

private:
    CScript();
    ~CScript();

    // Lua's allocator, with the heap limit.
    static void* Allocate(void* heap, void* block, size_t oldSize, size_t newSize);

    void Init();
    void Run();
    // Script thread: after a top level or a call of main, notes a heap limit reached.
    void LogHeapLimit();

    struct Heap {
        size_t used = 0;
        // The last request refused, until the next one: Lua's core collects garbage and asks
        // again once before it fails.
        bool refused = false;
        const void* refusedBlock = nullptr;
        size_t refusedOldSize = 0;
        size_t refusedSize = 0;
        std::atomic<bool> exceeded{false};
        bool logged = false;
    };

    std::atomic<bool> running_{true};
    std::unique_ptr<win::JoinableThread> thread_;
    Heap heap_;
    lua_State* state_ = nullptr;
    // Script thread: the script's toasts, oldest first.
    std::deque<win::ThreadHandle> toasts_;

    // Lets Stop wake a thread that waits (a script's sleep, the pause between calls of main, a
    // post while the window is behind).
    std::mutex waitLock_;
    std::condition_variable wake_;
    // Under waitLock_: the script's posts the window has not yet taken.
    int postsAhead_ = 0;
};
