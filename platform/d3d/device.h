#pragma once
// The Direct3D 9 device of the programs as a software device: its render targets and back
// buffer are pictures in memory, drawing is done with the canvas, and Present puts the back
// buffer into the window's client area the way a paint does. One device belongs to one window
// and is used on that window's thread.

#include "platform/d3d/d3dtypes.h"
#include "platform/d3d/surface.h"
#include "platform/d3d/unknown.h"

namespace d3d {

class IDirect3DDevice9;

class IDirect3D9 : public Unknown {
public:
    // Fails (D3DERR_NOTAVAILABLE) for a window without a display side.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);
};

// Null for an SDK version other than D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

class IDirect3DDevice9 : public Unknown {
public:
    IDirect3DDevice9(HWND window, int width, int height, D3DFORMAT format);

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    DWORD SamplerState(D3DSAMPLERSTATETYPE type) const;

    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multiSampleQuality, bool lockable, IDirect3DSurface9** surface,
                               void* sharedHandle);
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    // Adds a reference for the caller.
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
    // Copies (and stretches) part of one surface into part of another; null rectangles mean whole.
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter);

    HRESULT BeginScene();
    HRESULT EndScene();
    // Fills the render target (or the given rectangles of it) with the colour.
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    // The back buffer into the window's client area (or into destWindow's when given).
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion);

    // For the sprite and fonts: the surface drawing goes to, and whether a scene is open.
    IDirect3DSurface9* Target() const { return target_; }
    bool InScene() const { return inScene_; }
    HWND Window() const { return window_; }

private:
    ~IDirect3DDevice9() override;

    HWND window_;
    IDirect3DSurface9* backBuffer_;
    IDirect3DSurface9* target_;  // holds a reference
    bool inScene_ = false;
    DWORD mipFilter_ = D3DTEXF_NONE;
    DWORD minFilter_ = D3DTEXF_POINT;
    DWORD magFilter_ = D3DTEXF_POINT;
};

}  // namespace d3d
