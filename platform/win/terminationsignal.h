#pragma once
// Lets a program end on SIGTERM or SIGINT the way it ends when its window is closed: the signal
// becomes one message posted to the window, and the window's own close path writes what it writes,
// closes its sockets and ends the message loop. A second signal, or one that arrives while no
// window is set, ends the process at once (the system's default action).
//
// The handler only writes one byte to a pipe (all a signal handler may safely do); a thread of
// this class reads it and posts the message. Libraries that install handlers of their own when
// they start (the audio output does) must be told not to: the last handler installed wins.

#include <atomic>
#include <thread>

#include "platform/win/types.h"

namespace win {

class TerminationSignal {
public:
    // From now until destruction, SIGTERM and SIGINT post `message` to `window`.
    TerminationSignal(HWND window, UINT message);
    // Puts the default actions back and joins the thread.
    ~TerminationSignal();
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

private:
    void Run();

    HWND window_;
    UINT message_;
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace win
