#include "player/globalcontext.h"

#include <utility>

#include "platform/base/folders.h"
#include "platform/gfx/bitmap.h"

GlobalContext& GlobalContext::Instance() {
    static GlobalContext context;
    return context;
}

GlobalContext::GlobalContext() : programFolder(platform::ProgramFolder()) {}

std::unique_ptr<ocula::CMat> GlobalContext::CopyFrame() {
    std::shared_ptr<const VIDEO_DATA> picture;
    int rotation = 0;
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        picture = frame_;
        rotation = rotation_;
    }
    if (!picture || !picture->data) return nullptr;
    // The record is never written once decoded: it is read here without the lock, which only
    // the hand-over of the next picture needs.
    const platform::Bitmap frame = platform::Bitmap::WrapConst(
        picture->data, picture->width, picture->height, picture->width * 4, platform::PixelFormat::Bgrx32);
    platform::Bitmap turned = frame;
    if (rotation == 90) {
        turned = frame.Rotated(platform::QuarterTurn::Cw270);
    } else if (rotation == 270) {
        turned = frame.Rotated(platform::QuarterTurn::Cw90);
    }
    const platform::Bitmap bgr = turned.Converted(platform::PixelFormat::Bgr24);
    return std::make_unique<ocula::CMat>(bgr.Bits(), bgr.Stride(), bgr.Width(), bgr.Height());
}

void GlobalContext::ReplaceFrame(std::shared_ptr<const VIDEO_DATA> picture, int rotation) {
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        std::swap(frame_, picture);
        rotation_ = rotation;
    }
    // The picture replaced (now in `picture`) goes here, after the lock, when nobody else holds it.
}

win::HWND& GetMainWindow() {
    return GlobalContext::Instance().mainWindow;
}
