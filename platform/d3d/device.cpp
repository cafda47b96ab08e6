/*
 * Implements the software Direct3D 9 device. Direct3DCreate9 hands out the factory, CreateDevice
 * sizes a back buffer from the window, and the device then draws through a canvas onto whichever
 * surface is its current render target. Surfaces are reference counted: the device holds the back
 * buffer through backBuffer_ and a second reference through target_, which SetRenderTarget swaps.
 * In this file an open scene only blocks Present, which paints the back buffer, not the current
 * target, into the client area in one BeginPaint/EndPaint pass.
 */
#include "platform/d3d/device.h"

#include <algorithm>

#include "platform/gfx/canvas.h"
#include "platform/gui/paint.h"
#include "platform/gui/windowsurface.h"
#include "platform/win/window.h"

namespace d3d {

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
    if (!device || !parameters) return D3DERR_INVALIDCALL;
    *device = nullptr;
    HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    // Only the default adapter, and a window that already has a display-side surface, can take a
    // device.
    if (adapter != D3DADAPTER_DEFAULT || !window || !win::WindowSurface::Of(window))
        return D3DERR_NOTAVAILABLE;
    RECT client;
    win::GetClientRect(window, &client);
    // A size left to the device is the client size, as a windowed device takes it.
    int width = parameters->BackBufferWidth ? int(parameters->BackBufferWidth) : client.right - client.left;
    int height =
        parameters->BackBufferHeight ? int(parameters->BackBufferHeight) : client.bottom - client.top;
    // An empty client area still gets a 1 × 1 back buffer.
    width = std::max(1, width);
    height = std::max(1, height);
    D3DFORMAT format =
        parameters->BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : parameters->BackBufferFormat;
    // The chosen size and format are written back so the caller sees what it got, e.g. zeroes on
    // an 800 × 600 client come back as 800 and 600.
    parameters->BackBufferWidth = UINT(width);
    parameters->BackBufferHeight = UINT(height);
    parameters->BackBufferFormat = format;
    *device = new IDirect3DDevice9(window, width, height, format);
    return D3D_OK;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new IDirect3D9;
}

IDirect3DDevice9::IDirect3DDevice9(HWND window, int width, int height, D3DFORMAT format)
    : window_(window),
      backBuffer_(
          new IDirect3DSurface9(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, false)),
      target_(backBuffer_) {
    // target_ takes its own reference, separate from backBuffer_'s, because SetRenderTarget
    // releases target_ and the destructor releases both.
    target_->AddRef();
}

IDirect3DDevice9::~IDirect3DDevice9() {
    target_->Release();
    backBuffer_->Release();
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE, DWORD) {
    // Culling and lighting belong to 3-D geometry; the software device draws only flat pictures.
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    // Only sampler 0 is kept; settings for any other sampler are accepted and dropped.
    if (sampler != 0) return D3D_OK;
    switch (type) {
        case D3DSAMP_MIPFILTER:
            mipFilter_ = value;
            break;
        case D3DSAMP_MINFILTER:
            minFilter_ = value;
            break;
        case D3DSAMP_MAGFILTER:
            magFilter_ = value;
            break;
    }
    return D3D_OK;
}

DWORD IDirect3DDevice9::SamplerState(D3DSAMPLERSTATETYPE type) const {
    switch (type) {
        case D3DSAMP_MIPFILTER:
            return mipFilter_;
        case D3DSAMP_MINFILTER:
            return minFilter_;
        case D3DSAMP_MAGFILTER:
            return magFilter_;
    }
    // Any other state type reads as 0.
    return 0;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                             DWORD, bool lockable, IDirect3DSurface9** surface, void*) {
    if (!surface || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // A side above 16384 is refused as out of memory instead of being allocated.
    if (width > 16384 || height > 16384) return D3DERR_OUTOFVIDEOMEMORY;
    // Every format other than A8R8G8B8 is stored as X8R8G8B8.
    if (format != D3DFMT_A8R8G8B8) format = D3DFMT_X8R8G8B8;
    *surface = new IDirect3DSurface9(int(width), int(height), format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                     lockable);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    // AddRef comes before Release: when the surface is already the target, releasing first could
    // drop its last reference before the new one is taken.
    surface->AddRef();
    target_->Release();
    target_ = surface;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    // The caller must Release the returned surface.
    target_->AddRef();
    *surface = target_;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                                        IDirect3DSurface9** surface) {
    if (swapChain != 0 || index != 0 || !surface) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                      IDirect3DSurface9* dest, const RECT* destRect,
                                      D3DTEXTUREFILTERTYPE filter) {
    // A surface copied onto itself, or one that is locked, is refused.
    if (!source || !dest || source == dest || source->Locked() || dest->Locked()) return D3DERR_INVALIDCALL;
    const platform::Bitmap& from = source->Pixels();
    platform::Bitmap& to = dest->Pixels();
    const RECT wholeFrom{0, 0, from.Width(), from.Height()};
    const RECT wholeTo{0, 0, to.Width(), to.Height()};
    platform::Canvas canvas(to);
    // A copy, not a blend: the destination takes the source's pixels.
    canvas.Painter().setCompositionMode(QPainter::CompositionMode_Source);
    canvas.DrawBitmap(
        from, destRect ? *destRect : wholeTo, sourceRect ? sourceRect : &wholeFrom, 255,
        filter == D3DTEXF_LINEAR ? platform::Interpolation::Bilinear : platform::Interpolation::Nearest);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float,
                                DWORD) {
    // Without D3DCLEAR_TARGET there is nothing to clear; the device keeps no depth or stencil, so
    // z and stencil are ignored.
    if (!(flags & D3DCLEAR_TARGET)) return D3D_OK;
    if (target_->Locked()) return D3DERR_INVALIDCALL;
    platform::Canvas canvas(target_->Pixels());
    if (count == 0 || !rects) {
        canvas.Clear(color);
        return D3D_OK;
    }
    for (DWORD i = 0; i < count; ++i) {
        // The clip is reset each time so that each rectangle is cleared on its own, not only where
        // it overlaps the ones before it.
        canvas.ResetClip();
        canvas.IntersectClip(RECT{int(rects[i].x1), int(rects[i].y1), int(rects[i].x2), int(rects[i].y2)});
        canvas.Clear(color);
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                                  const void*) {
    // Presenting inside an open scene is refused; EndScene has to come first.
    if (inScene_) return D3DERR_INVALIDCALL;
    HWND window = destWindow ? destWindow : window_;
    RECT client;
    if (!win::GetClientRect(window, &client)) return D3DERR_INVALIDCALL;
    // Presenting is painting the whole client area: mark it, then paint it at once.
    win::InvalidateRect(window, nullptr, false);
    win::PAINTSTRUCT paint;
    win::HDC dc = win::BeginPaint(window, &paint);
    if (dc) {
        // The back buffer is shown even when another surface is the current render target; content
        // drawn elsewhere has to be copied into it first, e.g. with StretchRect.
        const platform::Bitmap& from = backBuffer_->Pixels();
        const RECT whole{0, 0, from.Width(), from.Height()};
        dc->DrawBitmap(from, destRect ? *destRect : client, sourceRect ? sourceRect : &whole, 255,
                       platform::Interpolation::Bilinear);
    }
    // EndPaint runs whether or not BeginPaint returned a DC.
    win::EndPaint(window, &paint);
    return D3D_OK;
}

}  // namespace d3d
