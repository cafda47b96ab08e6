#pragma once
// A surface of the software device: a picture in memory that can be locked for its rows. Render
// targets and the back buffer are surfaces; a texture keeps its picture in one too.

#include "platform/d3d/d3dtypes.h"
#include "platform/d3d/unknown.h"
#include "platform/gfx/bitmap.h"

namespace d3d {

class IDirect3DSurface9 : public Unknown {
public:
    IDirect3DSurface9(int width, int height, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable);

    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    // The whole surface (rect must be null); rows are 4 bytes a pixel, B, G, R, A in memory.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();

    // The device's side: the pixels drawn on and read from.
    platform::Bitmap& Pixels() { return pixels_; }
    const platform::Bitmap& Pixels() const { return pixels_; }
    bool Locked() const { return locked_; }

private:
    platform::Bitmap pixels_;
    D3DSURFACE_DESC desc_;
    bool lockable_;
    bool locked_ = false;
};

}  // namespace d3d
