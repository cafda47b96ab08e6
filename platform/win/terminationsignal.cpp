#include "platform/win/terminationsignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/debugoutput.h"
#include "platform/win/message.h"

namespace win {

namespace {

// The write end of the live instance's pipe; -1 while none. Read by the signal handler.
std::atomic<int> g_signalPipe{-1};

constexpr char kSignalled = 's';
constexpr char kStop = 'q';
constexpr int kSignals[] = {SIGTERM, SIGINT};

void OnSignal(int /*signal*/) {
    const int savedErrno = errno;
    const int fd = g_signalPipe.load();
    if (fd >= 0) {
        const char byte = kSignalled;
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void SetAction(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

TerminationSignal::TerminationSignal(HWND window, UINT message) : window_(window), message_(message) {
    if (pipe2(pipe_, O_CLOEXEC) != 0) {
        platform::OutputDebugString("termination signal: no pipe, signals keep their default action\n");
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    thread_ = std::thread(&TerminationSignal::Run, this);
    g_signalPipe.store(pipe_[1]);
    // SA_RESETHAND: the first signal asks the window to close; a second one ends the process.
    SetAction(OnSignal, SA_RESETHAND | SA_RESTART);
}

TerminationSignal::~TerminationSignal() {
    if (pipe_[1] < 0) return;
    SetAction(SIG_DFL, 0);
    g_signalPipe.store(-1);
    const char byte = kStop;
    while (write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    if (thread_.joinable()) thread_.join();
    close(pipe_[0]);
    close(pipe_[1]);
}

void TerminationSignal::Run() {
    while (true) {
        char byte = 0;
        const ssize_t got = read(pipe_[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == kStop) return;
        if (!PostMessage(window_, message_, 0, 0)) {
            // The window is already gone: nothing closes the program but the default action.
            SetAction(SIG_DFL, 0);
            raise(SIGTERM);
        }
    }
}

}  // namespace win
