#pragma once
// CScript: the user's "script.lua", run against the device on a thread of its own. The main
// window's "run" button starts and stops it, and the window's teardown stops it before the
// client goes.
//
// The script's top level runs once per start; then its global `main` is called again and again,
// at most once every 100 ms (start to start), until Stop. One Lua state serves every run of the
// process, so globals of an earlier run are still there in the next one.
//
// Scripts are passed around between users, so a script runs fenced in: it is loaded as text only
// (never as a precompiled chunk) and sees the base functions without dofile and loadfile (load
// takes text only), string, table, math, utf8, coroutine and, of os, only clock, time and date; no
// io, package or debug. What it may do to the device and the machine is the twelve functions
// below: tap and press keys, wait, read a clock, log, show a toast, and find, compare, read and
// save parts of the latest picture.
//
// Stop always returns promptly, so that closing the window never hangs on a script: a `sleep`
// inside the script wakes at once, and a script busy in Lua code is stopped by an error raised
// from an instruction-count hook once the running flag is cleared.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

struct lua_State;

namespace win {
class JoinableThread;
}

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

    // Script thread: calls the global `main` once; false (and an ERROR line in the script log)
    // when that fails.
    bool CallMain();
    // Script thread: waits ms milliseconds on the program clock, or less when Stop comes first.
    // False when it was cut short by Stop.
    bool Wait(int64_t ms);

private:
    CScript();
    ~CScript();

    void Init();
    void Run();

    std::atomic<bool> running_{true};
    std::unique_ptr<win::JoinableThread> thread_;
    lua_State* state_ = nullptr;

    // Lets Stop wake a thread that waits (a script's sleep, the pause between calls of main).
    std::mutex waitLock_;
    std::condition_variable wake_;
};
