// A stand-in viewer for the suites that launch viewers without needing a device shown, built
// twice: as "Player" and as "Tilewall", in one folder. It writes what it was given, one item a
// line: "arg:<argument>" for every argument, "env:<PLAYER_SESSION_ID>" ("env-unset" when
// absent), and as Tilewall "wallfeed:<text up to the first zero byte>" ("wallfeed-missing" when
// there is no block). The record goes to the file $FAKE_VIEWER_RECORD, or, with
// $FAKE_VIEWER_RECORDS (a folder) instead, to <folder>/<program>-<pid>.txt, one file a process.
// Then it opens a visible top-level window and runs until that window is sent WM_CLOSE; with
// $FAKE_VIEWER_NO_WINDOW set it ends at once instead. Closed, the Player stand-in copies the
// picture file $FAKE_VIEWER_PICTURE, when set, into Skydesk's picture cache under its thumbnail
// name (its eleventh argument), as the real Player saves its last frame.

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

// The thumbnail name is the Player's eleventh argument.
constexpr int kThumbnailArgument = 11;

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

// Where the record goes; empty when the test said nowhere.
std::string RecordPath(const std::string& name) {
    if (const char* file = std::getenv("FAKE_VIEWER_RECORD")) return file;
    if (const char* folder = std::getenv("FAKE_VIEWER_RECORDS"))
        return std::string(folder) + "/" + name + "-" + std::to_string(win::GetCurrentProcessId()) + ".txt";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name(platform::FileNamePart(argv[0]));
    const std::string recordPath = RecordPath(name);
    if (recordPath.empty()) return 2;
    std::string record;
    for (int i = 1; i < argc; ++i) record += std::string("arg:") + argv[i] + "\n";
    const char* session = std::getenv("PLAYER_SESSION_ID");
    record += session != nullptr ? std::string("env:") + session + "\n" : "env-unset\n";
    if (name == "Tilewall") record += Wallfeed() + "\n";
    // Written whole before the window exists: a test that has the window can read it.
    if (!platform::WriteFileAtomic(recordPath, record)) return 2;
    if (std::getenv("FAKE_VIEWER_NO_WINDOW") != nullptr) return 0;

    win::RegisterClass(L"FakeViewer", &Proc);
    win::HWND hwnd = win::CreateWindowEx(0, L"FakeViewer", L"fake " + std::wstring(name.begin(), name.end()),
                                         win::WS_POPUP | win::WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr);
    if (hwnd == nullptr) return 3;
    win::MSG msg;
    while (win::GetMessage(&msg, nullptr, 0, 0) != 0) win::DispatchMessage(&msg);
    win::DestroyWindow(hwnd);

    const char* picture = std::getenv("FAKE_VIEWER_PICTURE");
    if (name == "Player" && picture != nullptr && argc > kThumbnailArgument) {
        std::string bytes;
        const std::string folder = platform::SkydeskDataFolder() + "Cache/";
        if (platform::ReadFile(picture, bytes) && platform::CreateFolder(folder))
            platform::WriteFileAtomic(folder + argv[kThumbnailArgument] + ".jpeg", bytes);
    }
    return 0;
}
