// A child process for the platform/win suites. Modes:
//   print <text> <code>       writes <text> to stdout and "err" to stderr, exits with <code>
//   args <a>...               writes each argument on a line of its own as "[arg]"
//   mutex <name>              "held" or "exists", then waits for stdin to close
//   mapwrite <name> <text>    creates the mapping, writes <text>, "ready", waits for stdin to close
//   mapread <name>            the mapping's text up to the first NUL, or "missing"
//   window <title>            a visible top-level window; prints its handle, serves messages until
//                             the window is destroyed, then exits with 7; WM_USER + 2 sends
//                             WM_USER + 3 to the window in wParam and answers its result + 1
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/textconv.h"
#include "platform/win/crossprocess.h"
#include "platform/win/filemapping.h"
#include "platform/win/message.h"
#include "platform/win/namedmutex.h"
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
    return 2;
}
