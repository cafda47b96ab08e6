#pragma once
// Waiting in tests for something another thread or process does. Every wait has a deadline, so a
// fault fails the test with a message at the wait instead of hanging it until ctest ends the suite.
//
//     ASSERT_TRUE(testsupport::WaitFor([&] { return server.Requests() == 1; }));

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Long enough for a loaded 2-core machine running sanitized builds; a healthy run never nears it.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(30);

// Looks at done() every few milliseconds until it holds or `limit` of real time went by; false on
// time-out. done() is looked at once more at the deadline, so a late thread still counts.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How long a child process a test started may take to end: a sanitized program on a loaded
// machine is slow.
inline constexpr std::chrono::milliseconds kChildEndLimit = std::chrono::seconds(90);

// Reaps a child the test started itself (fork, posix_spawn) into `status`. One that still runs at
// `limit` is killed and reaped, and the result is false: a child that hangs fails the case
// instead of holding it until ctest ends the suite.
inline bool WaitChild(pid_t pid, int& status, std::chrono::milliseconds limit = kChildEndLimit) {
    if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

}  // namespace testsupport
