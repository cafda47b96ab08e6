#pragma once
// Textures of the software device and the D3DX calls that make them: empty ones to be filled
// through LockRect (video frames), and ones decoded from image files in memory or from the
// program's compiled-in images. Only level 0 holds pixels: the programs draw textures with the
// mip filter off, so the smaller levels would never be read.

#include <cstddef>
#include <cstdint>
#include <span>

#include <QImage>

#include "platform/base/resourcearchive.h"
#include "platform/d3d/d3dtypes.h"
#include "platform/d3d/surface.h"
#include "platform/d3d/unknown.h"

namespace d3d {

class IDirect3DDevice9;

class IDirect3DTexture9 : public Unknown {
public:
    IDirect3DTexture9(int width, int height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    UINT GetLevelCount() const { return levels_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);

    // What the sprite draws. Taking the pixels for writing (or locking them other than read-only)
    // counts as a change of the picture: what was worked out from the old one is worked out again.
    const platform::Bitmap& Pixels() const { return top_.Pixels(); }
    platform::Bitmap& Pixels() {
        ++version_;
        return top_.Pixels();
    }

    // Whether every pixel has alpha 255 (a decoded video picture has), looked at once per change:
    // such a picture blended over anything is the picture itself.
    bool Opaque() const;
    // The picture stretched to width x height with linear filtering, premultiplied, kept until
    // the picture changes or another size is asked for: a translucent image that is drawn at the
    // same size every frame is scaled once.
    const QImage& Scaled(int width, int height) const;

private:
    IDirect3DSurface9 top_;
    UINT levels_;
    uint64_t version_ = 1;
    mutable uint64_t opaqueVersion_ = 0;
    mutable bool opaque_ = false;
    mutable uint64_t scaledVersion_ = 0;
    mutable QImage scaled_;
};

// The program's compiled-in images stand for its module: resource number n is the member
// "<n>.png" of the archive.
using HMODULE = const platform::ResourceArchive*;

inline constexpr UINT D3DX_DEFAULT = UINT(-1);
inline constexpr UINT D3DX_DEFAULT_NONPOW2 = UINT(-2);
inline constexpr UINT D3DX_FROM_FILE = UINT(-3);

enum D3DXIMAGE_FILEFORMAT { D3DXIFF_BMP = 0, D3DXIFF_JPG = 1, D3DXIFF_PNG = 3 };

struct D3DXIMAGE_INFO {
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 0;
    UINT MipLevels = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_PNG;
};

// levels 0 (or D3DX_DEFAULT) makes a full chain down to 1 × 1.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);

// Width and height D3DX_FROM_FILE (or D3DX_DEFAULT…) keep the image's size, other values scale
// it; the pixels are A8R8G8B8 whatever the file held. Filters and colour key are taken as given
// (linear filtering; a colour key of 0 means none).
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, std::span<const uint8_t> file,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                            IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromResourceExW(IDirect3DDevice9* device, HMODULE module, int resource, UINT width,
                                         UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                         D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                         D3DXIMAGE_INFO* info, IDirect3DTexture9** texture);

}  // namespace d3d
