#pragma once
// CScript: the user's "script.lua", run against the device on a thread of its own. The main
// window's "run" button starts and stops it, and the window's teardown stops it before the
// client goes.

#include <atomic>

class CScript {
public:
    static CScript& Instance();

    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // UI thread. Start does nothing while a script thread exists; Stop returns once the thread has
    // ended (safe when none runs).
    void Start();
    void Stop();

    bool IsRunning() const { return running_.load(); }

private:
    CScript() = default;
    ~CScript() = default;

    std::atomic<bool> running_{false};
};
