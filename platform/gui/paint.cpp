/*
 * Maps each painting call onto the window's WindowSurface, looked up by handle with
 * WindowSurface::Of. BeginPaint hands out the surface's canvas and its area to repaint, and
 * EndPaint closes that paint. InvalidateRect adds to the surface's marked area, and UpdateWindow
 * sends WM_PAINT only while some is marked. A window without a surface is handled through
 * ValidateWindow or InvalidateWindow and gets a null canvas. The layered-picture, opacity, shape
 * and icon calls only forward to the surface, and they fail when it is missing.
 */
#include "platform/gui/paint.h"

#include "platform/gui/guiapplication.h"
#include "platform/gui/windowsurface.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace win {

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (!paint) return nullptr;
    *paint = PAINTSTRUCT{};
    auto surface = WindowSurface::Of(hwnd);
    if (!surface) {
        // Nothing can be drawn here, but the window is still validated and the caller gets a null
        // canvas.
        ValidateWindow(hwnd);
        return nullptr;
    }
    paint->hdc = surface->BeginPaint(&paint->rcPaint);
    paint->fErase = true;
    return paint->hdc;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    auto surface = WindowSurface::Of(hwnd);
    // Returns true when there is no surface at all. It returns false when a surface exists but the
    // struct has no canvas, so surface->EndPaint runs only after a BeginPaint that handed one out.
    if (!surface || !paint || !paint->hdc) return surface == nullptr;
    surface->EndPaint();
    return true;
}

bool InvalidateRect(HWND hwnd, const RECT* rect, bool) {
    if (!IsWindow(hwnd)) return false;
    if (auto surface = WindowSurface::Of(hwnd)) {
        surface->Invalidate(rect);
    } else {
        InvalidateWindow(hwnd);
    }
    return true;
}

bool UpdateWindow(HWND hwnd) {
    auto surface = WindowSurface::Of(hwnd);
    // Without a surface, success only means that the handle names a window; nothing is painted.
    if (!surface) return IsWindow(hwnd);
    // WM_PAINT is sent at once, and only while the surface holds a marked area; otherwise the call
    // does nothing and still succeeds.
    if (surface->HasDirty()) SendMessage(hwnd, WM_PAINT, 0, 0);
    return true;
}

bool UpdateLayeredWindow(HWND hwnd, const POINT* position, const SIZE* size, const platform::Bitmap* source,
                         const POINT* sourcePoint, COLORREF, const BLENDFUNCTION* blend, DWORD flags) {
    auto surface = WindowSurface::Of(hwnd);
    if (!surface || !(surface->ExStyle() & WS_EX_LAYERED)) return false;
    // The blend's constant alpha counts only with ULW_ALPHA and a non-null blend; otherwise the
    // picture is fully opaque (255). The colour key is ignored.
    std::uint8_t alpha = (flags & ULW_ALPHA) && blend ? blend->SourceConstantAlpha : 255;
    platform::Bitmap picture;
    if (source && !source->IsNull()) {
        POINT from = sourcePoint ? *sourcePoint : POINT{};
        // Without a size, the copy runs from sourcePoint to the source's right and bottom edges.
        // For example, a 200×100 source copied from (50,20) gives a 150×80 picture.
        int w = size ? size->cx : source->Width() - from.x;
        int h = size ? size->cy : source->Height() - from.y;
        picture = source->Copy(RECT{from.x, from.y, from.x + w, from.y + h});
    }
    // With no usable source, the surface's current picture is reused, so a call can move the
    // window or change its alpha alone.
    surface->SetLayeredPicture(picture.IsNull() ? surface->Picture() : picture, position, alpha);
    return true;
}

bool SetLayeredWindowAttributes(HWND hwnd, COLORREF, std::uint8_t alpha, DWORD flags) {
    auto surface = WindowSurface::Of(hwnd);
    if (!surface || !(surface->ExStyle() & WS_EX_LAYERED)) return false;
    // Only LWA_ALPHA has an effect; a colour-key request still returns true.
    if (flags & LWA_ALPHA) surface->SetOpacity(alpha);
    return true;
}

bool SetWindowRgn(HWND hwnd, const platform::Region* region, bool) {
    auto surface = WindowSurface::Of(hwnd);
    if (!surface) return false;
    if (region) {
        QRegion shape = region->Get();
        surface->SetShape(&shape);
    } else {
        surface->SetShape(nullptr);
    }
    return true;
}

bool SetWindowIcon(HWND hwnd, const platform::Bitmap& icon) {
    auto surface = WindowSurface::Of(hwnd);
    if (!surface) return false;
    surface->SetIcon(icon);
    return true;
}

}  // namespace win
