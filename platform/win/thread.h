#pragma once
// Threads as the programs start them: start and forget (the original's CreateThread with the
// handle closed at once), start and join, and a handle to wait on, with or without a time limit
// and with or without serving the waiting thread's messages meanwhile.
//
// Every thread started here has a message queue before its body runs (message.h), and the
// creator knows its thread id when the call returns:
//     ThreadHandle t = CreateThread([] { ...; return 0u; });
//     PostThreadMessage(t.Id(), WM_USER + 1, 0, 0);   // never lost
//     WaitForThread(t, INFINITE);
// A thread's windows are destroyed and its pending sent messages answered with 0 when it ends.
// No exception leaves a body: one that escapes is caught, reported on stderr, and the thread's
// exit code is 0xFFFFFFFF.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/types.h"

namespace win {

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;

struct ThreadState;

// A shared handle to a started thread (copies refer to the same thread). The thread itself runs
// detached; the handle says when its body and its queue teardown have finished.
class ThreadHandle {
public:
    ThreadHandle() = default;
    explicit ThreadHandle(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}
    bool Valid() const { return state_ != nullptr; }
    DWORD Id() const;
    const std::shared_ptr<ThreadState>& State() const { return state_; }

private:
    std::shared_ptr<ThreadState> state_;
};

// Starts a thread; an invalid handle when the system refuses one.
ThreadHandle CreateThread(std::function<unsigned()> body);
// Start and forget.
bool StartThread(std::function<void()> body);

// WAIT_OBJECT_0 when the thread has ended, WAIT_TIMEOUT after timeoutMs on platform::SteadyMs.
DWORD WaitForThread(const ThreadHandle& thread, DWORD timeoutMs);
// The same, serving the calling thread's sent messages (and its display events, see
// SetThreadWaitHook) while it waits. Posted messages stay queued.
DWORD MsgWaitForThread(const ThreadHandle& thread, DWORD timeoutMs);
// STILL_ACTIVE while running.
DWORD GetExitCodeThread(const ThreadHandle& thread);

// Start and join: the thread is joined by Join or at the latest by the destructor, so nothing it
// uses can be freed under it.
class JoinableThread {
public:
    JoinableThread() = default;
    explicit JoinableThread(std::function<void()> body);
    ~JoinableThread();
    JoinableThread(JoinableThread&&) noexcept;
    JoinableThread& operator=(JoinableThread&&) noexcept;
    JoinableThread(const JoinableThread&) = delete;
    JoinableThread& operator=(const JoinableThread&) = delete;
    bool Joinable() const;
    DWORD Id() const;
    void Join();
    // Joins while serving the calling thread's sent messages, for a window thread that joins a
    // worker which may still SendMessage to it.
    void JoinServingMessages();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace win
