// A stand-in viewer for the launch tests, built twice: as "Player" and as "Tilewall". It writes
// what it was given into the file $FAKE_VIEWER_RECORD, one item a line: "arg:<argument>" for
// every argument, "env:<PLAYER_SESSION_ID>" ("env-unset" when absent), and as Tilewall
// "wallfeed:<text up to the first zero byte>" ("wallfeed-missing" when there is no block). Then
// it opens a visible top-level window and runs until that window is sent WM_CLOSE; with
// $FAKE_VIEWER_NO_WINDOW set it ends at once instead.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/base/folders.h"
#include "platform/win/filemapping.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

win::LRESULT Proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    if (message == win::WM_CLOSE) {
        win::PostQuitMessage(0);
        return 0;
    }
    return win::DefWindowProc(hwnd, message, wParam, lParam);
}

std::string Wallfeed() {
    std::unique_ptr<win::FileMapping> mapping = win::OpenFileMapping(win::FILE_MAP_READ, "wallfeed");
    if (!mapping) return "wallfeed-missing";
    win::MappedView view = win::MapViewOfFile(*mapping, win::FILE_MAP_READ);
    if (!view.Data()) return "wallfeed-missing";
    const char* begin = static_cast<const char*>(view.Data());
    const void* nul = std::memchr(begin, '\0', view.Size());
    return "wallfeed:" + std::string(begin, nul ? static_cast<const char*>(nul) - begin : view.Size());
}

}  // namespace

int main(int argc, char** argv) {
    const char* recordPath = std::getenv("FAKE_VIEWER_RECORD");
    if (recordPath == nullptr) return 2;
    const std::string name(platform::FileNamePart(argv[0]));
    {
        std::string record;
        for (int i = 1; i < argc; ++i) record += std::string("arg:") + argv[i] + "\n";
        const char* session = std::getenv("PLAYER_SESSION_ID");
        record += session != nullptr ? std::string("env:") + session + "\n" : "env-unset\n";
        if (name == "Tilewall") record += Wallfeed() + "\n";
        // Written whole before the window exists: a test that has the window can read it.
        std::ofstream out(std::string(recordPath) + ".tmp", std::ios::binary | std::ios::trunc);
        out << record;
        out.close();
        std::rename((std::string(recordPath) + ".tmp").c_str(), recordPath);
    }
    if (std::getenv("FAKE_VIEWER_NO_WINDOW") != nullptr) return 0;
    win::RegisterClass(L"FakeViewer", &Proc);
    win::HWND hwnd = win::CreateWindowEx(0, L"FakeViewer", L"fake " + std::wstring(name.begin(), name.end()),
                                         win::WS_POPUP | win::WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr);
    if (hwnd == nullptr) return 3;
    win::MSG msg;
    while (win::GetMessage(&msg, nullptr, 0, 0) != 0) win::DispatchMessage(&msg);
    win::DestroyWindow(hwnd);
    return 0;
}
