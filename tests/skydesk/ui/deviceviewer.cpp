// A stand-in viewer for the device page suite, built as "Player" and as "Tilewall" in a folder of
// their own. It writes what it was given into $DEVICE_VIEWER_RECORDS/<program>-<pid>.txt, one
// item a line ("arg:<argument>", and as Tilewall "wallfeed:<text up to the first zero byte>"),
// then opens a visible top-level window and runs until that window is sent WM_CLOSE. Closed, the
// Player stand-in saves the picture file $DEVICE_VIEWER_PICTURE under its thumbnail name (its
// eleventh argument) in Skydesk's picture cache, as the real Player saves its last frame.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/folders.h"
#include "platform/win/filemapping.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/types.h"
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
    const char* records = std::getenv("DEVICE_VIEWER_RECORDS");
    if (records == nullptr) return 2;
    const std::string name(platform::FileNamePart(argv[0]));
    std::string record;
    for (int i = 1; i < argc; ++i) record += std::string("arg:") + argv[i] + "\n";
    if (name == "Tilewall") record += Wallfeed() + "\n";
    // Written whole before the window exists: a test that sees the window can read it.
    platform::WriteFileAtomic(std::string(records) + "/" + name + "-" + std::to_string(win::GetCurrentProcessId()) +
                                  ".txt",
                              record);

    win::RegisterClass(L"DeviceViewer", &Proc);
    win::HWND hwnd = win::CreateWindowEx(0, L"DeviceViewer", L"viewer " + std::wstring(name.begin(), name.end()),
                                         win::WS_POPUP | win::WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr);
    if (hwnd == nullptr) return 3;
    win::MSG msg;
    while (win::GetMessage(&msg, nullptr, 0, 0) != 0) win::DispatchMessage(&msg);
    win::DestroyWindow(hwnd);

    const char* picture = std::getenv("DEVICE_VIEWER_PICTURE");
    if (name == "Player" && picture != nullptr && argc > 11) {
        std::string bytes;
        const std::string folder = platform::SkydeskDataFolder() + "Cache/";
        if (platform::ReadFile(picture, bytes) && platform::CreateFolder(folder))
            platform::WriteFileAtomic(folder + argv[11] + ".jpeg", bytes);
    }
    return 0;
}
