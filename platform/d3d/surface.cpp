/*
 * Backs each surface with a bitmap and a descriptor fixed at construction; LockRect hands out the
 * bitmap's rows, and UnlockRect must release a lock before another is granted.
 */
#include "platform/d3d/surface.h"

namespace d3d {

namespace {

// X8R8G8B8 ignores the fourth byte; A8R8G8B8 keeps straight alpha, what a caller writes into it.
platform::PixelFormat PixelFormatOf(D3DFORMAT format) {
    // Every format other than X8R8G8B8 is stored as Bgra32.
    return format == D3DFMT_X8R8G8B8 ? platform::PixelFormat::Bgrx32 : platform::PixelFormat::Bgra32;
}

}  // namespace

IDirect3DSurface9::IDirect3DSurface9(int width, int height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                                     bool lockable)
    : pixels_(width, height, PixelFormatOf(format)), lockable_(lockable) {
    desc_.Format = format;
    desc_.Usage = usage;
    desc_.Pool = pool;
    desc_.Width = UINT(width);
    desc_.Height = UINT(height);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    // Only the whole surface can be locked, so a non-null rect is refused. A second lock, a
    // non-lockable surface or an empty bitmap is refused as well, and the flags are never
    // examined.
    if (!locked || rect || !lockable_ || locked_ || pixels_.IsNull()) return D3DERR_INVALIDCALL;
    locked->pBits = pixels_.Bits();
    locked->Pitch = pixels_.Stride();
    locked_ = true;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

}  // namespace d3d
