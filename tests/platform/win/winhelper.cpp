// A child process for the platform/win suites. Modes:
//   print <text> <code>       writes <text> to stdout and "err" to stderr, exits with <code>
//   args <a>...               writes each argument on a line of its own as "[arg]"
//   mutex <name>              "held" or "exists", then waits for stdin to close
//   mapwrite <name> <text>    creates the mapping, writes <text>, "ready", waits for stdin to close
//   mapread <name>            the mapping's text up to the first NUL, or "missing"
//   window <title>            a visible top-level window; prints its handle, serves messages until
//                             the window is destroyed, then exits with 7; WM_USER + 2 sends
//                             WM_USER + 3 to the window in wParam and answers its result + 1
//   send <handle>             sends WM_USER + 1 to the window and prints the result
//   pidreuse                  (as the first process of a pid namespace of its own) starts a
//                             "window" child, closes it, starts a second one under the same process
//                             id and reports what the first one's handle reaches: "pid same|other",
//                             "iswindow 0|1", "send <result>", "post 0|1", "title <text>"; then
//                             closes the second one by its own handle
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/win/crossprocess.h"
#include "platform/win/filemapping.h"
#include "platform/win/message.h"
#include "platform/win/namedmutex.h"
#include "platform/win/process.h"
#include "platform/win/window.h"

using namespace win;

namespace {

void WaitForStdinToClose() {
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
}

void Say(const std::string& line) {
    std::string text = line + "\n";
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    (void)n;
}

// Ends the process in the middle of handling a sent close: the sender never gets its answer.
LRESULT EndingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) _exit(9);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT HelperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_USER + 1:
            return static_cast<LRESULT>(wParam * 2 + GetCurrentProcessId() % 2);
        case WM_USER + 2:  // asks the caller's window (wParam) back before answering
            return SendMessage(HandleFromValue(wParam), WM_USER + 3, 0, 0) + 1;
        case WM_DESTROY:
            PostQuitMessage(7);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// A "window" child of this program, its handle read from its first line.
struct WindowChild {
    Process process;
    HWND hwnd = nullptr;
};

WindowChild StartWindowChild(const char* self, const char* title) {
    WindowChild child;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return child;
    ProcessOptions options;
    options.outputFd = out[1];
    child.process = CreateProcess(std::vector<std::string>{self, "window", title}, options);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (!line.empty()) child.hwnd = HandleFromValue(std::strtoull(line.c_str(), nullptr, 10));
    return child;
}

// The next process started gets `pid` (the namespace's own counter; its first process may set it).
bool NextPidWillBe(DWORD pid) {
    int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = std::to_string(pid - 1);
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

int PidReuse(const char* self) {
    WindowChild first = StartWindowChild(self, "first");
    if (!first.hwnd) return 3;
    const DWORD pid = first.process.Id();
    if (!PostMessage(first.hwnd, WM_CLOSE, 0, 0) || first.process.Wait(INFINITE) != WAIT_OBJECT_0) return 4;
    if (!NextPidWillBe(pid)) return 5;
    WindowChild second = StartWindowChild(self, "second");
    if (!second.hwnd) return 6;
    Say(std::string("pid ") + (second.process.Id() == pid ? "same" : "other"));
    Say(std::string("iswindow ") + (IsWindow(first.hwnd) ? "1" : "0"));
    Say("send " + std::to_string(SendMessage(first.hwnd, WM_USER + 1, 20, 0)));
    Say(std::string("post ") + (PostMessage(first.hwnd, WM_USER + 1, 0, 0) ? "1" : "0"));
    Say("title " + platform::WideToUtf8(GetWindowText(first.hwnd)));
    PostMessage(second.hwnd, WM_CLOSE, 0, 0);
    second.process.Wait(INFINITE);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "print" && argc == 4) {
        Say(argv[2]);
        ssize_t n = write(STDERR_FILENO, "err\n", 4);
        (void)n;
        return std::atoi(argv[3]);
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) Say(std::string("[") + argv[i] + "]");
        return 0;
    }
    if (mode == "mutex" && argc == 3) {
        bool existed = false;
        auto mutex = NamedMutex::Create(argv[2], &existed);
        Say(!mutex ? "error" : existed ? "exists" : "held");
        WaitForStdinToClose();
        return 0;
    }
    if (mode == "mapwrite" && argc == 4) {
        auto map = CreateFileMapping(argv[2], 1 << 20);
        if (!map) return 3;
        MappedView view = MapViewOfFile(*map, FILE_MAP_ALL_ACCESS);
        if (!view.Data()) return 4;
        std::memcpy(view.Data(), argv[3], std::strlen(argv[3]));
        Say("ready");
        WaitForStdinToClose();
        return 0;
    }
    if (mode == "mapread" && argc == 3) {
        auto map = OpenFileMapping(FILE_MAP_READ, argv[2]);
        if (!map) {
            Say("missing");
            return 0;
        }
        MappedView view = MapViewOfFile(*map, FILE_MAP_READ);
        if (!view.Data()) return 4;
        const char* text = static_cast<const char*>(view.Data());
        Say(std::string(text, strnlen(text, view.Size())));
        return 0;
    }
    if (mode == "endingwindow" && argc == 3) {
        RegisterClass(L"SkyEndingWnd", EndingProc);
        HWND hwnd = CreateWindowEx(0, L"SkyEndingWnd", platform::Utf8ToWide(argv[2]), WS_POPUP | WS_VISIBLE,
                                   0, 0, 10, 10, nullptr, nullptr);
        if (!hwnd) return 3;
        Say(std::to_string(HandleValue(hwnd)));
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
        return static_cast<int>(msg.wParam);
    }
    if (mode == "window" && argc == 3) {
        RegisterRequestHandler(kFirstUserRequestKind, [](std::string_view payload) {
            return std::string(payload.rbegin(), payload.rend());
        });
        RegisterClass(L"SkyTestWnd", HelperProc);
        HWND hwnd = CreateWindowEx(0, L"SkyTestWnd", platform::Utf8ToWide(argv[2]), WS_POPUP | WS_VISIBLE, 0,
                                   0, 10, 10, nullptr, nullptr);
        if (!hwnd) return 3;
        Say(std::to_string(HandleValue(hwnd)));
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
        return static_cast<int>(msg.wParam);
    }
    if (mode == "send" && argc == 3) {
        Say("sending");
        Say(std::to_string(
            SendMessage(HandleFromValue(std::strtoull(argv[2], nullptr, 10)), WM_USER + 1, 0, 0)));
        return 0;
    }
    if (mode == "pidreuse" && argc == 2) return PidReuse(argv[0]);
    return 2;
}
