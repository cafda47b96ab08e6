#include "player/globalcontext.h"

#include <utility>

#include "platform/base/folders.h"

GlobalContext& GlobalContext::Instance() {
    static GlobalContext context;
    return context;
}

GlobalContext::GlobalContext() : programFolder(platform::ProgramFolder()) {}

std::unique_ptr<ocula::CMat> GlobalContext::CopyFrame() {
    std::lock_guard<std::mutex> lock(frameLock_);
    if (!frame_) return nullptr;
    return std::make_unique<ocula::CMat>(*frame_);
}

void GlobalContext::ReplaceFrame(std::unique_ptr<ocula::CMat> frame) {
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        std::swap(frame_, frame);
    }
    // The old picture (now in `frame`) is freed here, after the lock: no reader can reach it any
    // more, and the script thread need not wait for the memory to be returned.
}

win::HWND& GetMainWindow() {
    static win::HWND window = nullptr;
    return window;
}
