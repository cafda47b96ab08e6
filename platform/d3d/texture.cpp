/*
 * Implements textures whose only pixels are level 0, held in one lockable surface, plus the D3DX
 * calls that create empty or decoded textures. A version counter rises whenever the pixels may be
 * written, and the cached opacity test and scaled copy are recomputed once their stored version
 * falls behind. File and resource loading both end in D3DXCreateTexture; the decoded picture is
 * then scaled if asked and converted to Bgra32.
 */
#include "platform/d3d/texture.h"

#include <QPainter>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d/device.h"
#include "platform/gfx/imagecodec.h"

namespace d3d {

namespace {

// Halves each side down to 1 x 1: 5 x 3 goes 5x3, 2x1, 1x1, so 3 levels.
UINT FullChain(int width, int height) {
    UINT levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        ++levels;
    }
    return levels;
}

bool KeepsFileSize(UINT v) {
    return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE;
}

// Textures larger than this are refused, as a device refuses what it cannot hold.
constexpr UINT kMaxTextureSide = 8192;

}  // namespace

IDirect3DTexture9::IDirect3DTexture9(int width, int height, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool)
    : top_(width, height, format, usage, pool, true), levels_(levels) {}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const {
    if (level >= levels_ || !desc) return D3DERR_INVALIDCALL;
    HRESULT hr = top_.GetDesc(desc);
    // Each level's size is the top size shifted, at least 1: for 5 x 3, level 2 is 1 x 1.
    desc->Width = std::max(1u, desc->Width >> level);
    desc->Height = std::max(1u, desc->Height >> level);
    return hr;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level != 0) return D3DERR_INVALIDCALL;
    const HRESULT hr = top_.LockRect(locked, rect, flags);
    // Bumped at lock time, only when the lock succeeds and may write, so read-only locks keep
    // Opaque and Scaled cached.
    if (SUCCEEDED(hr) && !(flags & D3DLOCK_READONLY)) ++version_;
    return hr;
}

bool IDirect3DTexture9::Opaque() const {
    // version_ starts at 1 and opaqueVersion_ at 0, so the first call scans.
    if (opaqueVersion_ == version_) return opaque_;
    const platform::Bitmap& pixels = top_.Pixels();
    if (pixels.Format() == platform::PixelFormat::Bgrx32) return true;  // no alpha to look at
    const int width = pixels.Width(), height = pixels.Height();
    const size_t stride = size_t(pixels.Stride());
    const uint8_t* bits = pixels.Bits();
    // An empty bitmap counts as not opaque.
    bool opaque = !pixels.IsNull();
    for (int y = 0; y < height && opaque; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bits + size_t(y) * stride);
        uint32_t all = 0xFF000000u;
        // The top byte stays 0xFF only if every pixel's top byte is 0xFF; on a little-endian
        // machine that byte is alpha in the B, G, R, A order. The scan stops after the first
        // failing row.
        for (int x = 0; x < width; ++x) all &= row[x];
        opaque = all >= 0xFF000000u;
    }
    opaque_ = opaque;
    opaqueVersion_ = version_;
    return opaque_;
}

const QImage& IDirect3DTexture9::Scaled(int width, int height) const {
    // Reused only for the same version and size; asking for another size replaces the cache.
    if (scaledVersion_ == version_ && scaled_.width() == width && scaled_.height() == height) return scaled_;
    const QImage& image = top_.Pixels().Image();
    scaled_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    scaled_.fill(Qt::transparent);
    QPainter painter(&scaled_);
    // Source mode copies the scaled pixels, alpha included, instead of blending them over the
    // transparent fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(0, 0, width, height), image, QRectF(0, 0, image.width(), image.height()));
    painter.end();
    scaledVersion_ = version_;
    return scaled_;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level) {
    if (level != 0) return D3DERR_INVALIDCALL;
    return top_.UnlockRect();
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    if (!device || !texture || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Either side above 8192 is refused, with *texture already null.
    if (width > kMaxTextureSide || height > kMaxTextureSide) return D3DERR_OUTOFVIDEOMEMORY;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) format = D3DFMT_A8R8G8B8;
    const UINT full = FullChain(int(width), int(height));
    // Any count above the full chain, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE included, is clamped
    // to it: 5 x 3 asking for 8 levels gets 3.
    if (levels == 0 || levels == D3DX_DEFAULT || levels > full) levels = full;
    *texture = new IDirect3DTexture9(int(width), int(height), levels, usage, format, pool);
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, std::span<const uint8_t> file,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT,
                                            D3DPOOL pool, DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO* info,
                                            IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    platform::Bitmap image = platform::DecodeImage(file);
    if (image.IsNull()) return D3DXERR_INVALIDDATA;
    const UINT fileWidth = UINT(image.Width()), fileHeight = UINT(image.Height());
    const UINT w = KeepsFileSize(width) ? UINT(image.Width()) : width;
    const UINT h = KeepsFileSize(height) ? UINT(image.Height()) : height;
    // Only level 0 is kept, so taking the level count from the file becomes 1.
    if (mipLevels == D3DX_FROM_FILE) mipLevels = 1;
    IDirect3DTexture9* made = nullptr;
    // The format argument is ignored. Creating first means a size over the limit fails before any
    // scaling work.
    HRESULT hr = D3DXCreateTexture(device, w, h, mipLevels, usage, D3DFMT_A8R8G8B8, pool, &made);
    if (FAILED(hr)) return hr;
    if (w != UINT(image.Width()) || h != UINT(image.Height())) image = image.Scaled(int(w), int(h));
    // The non-const Pixels bumps the version, so nothing cached survives the replacement.
    made->Pixels() = image.Converted(platform::PixelFormat::Bgra32);
    if (info) {
        // info reports the file's size, not the texture's. A 300 x 200 file loaded with width 150
        // and height D3DX_DEFAULT gives a 150 x 200 texture, while info says 300 x 200.
        info->Width = fileWidth;
        info->Height = fileHeight;
        info->Depth = 1;
        info->MipLevels = 1;
        info->Format = D3DFMT_A8R8G8B8;
        info->ImageFileFormat = D3DXIFF_PNG;
    }
    *texture = made;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromResourceExW(IDirect3DDevice9* device, HMODULE module, int resource, UINT width,
                                         UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                         D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                         D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::vector<unsigned char> bytes;
    // Resource 12 is the member "12.png"; a null module or a missing member reads as invalid data.
    if (!module || !module->Read(std::to_string(resource) + ".png", bytes)) return D3DXERR_INVALIDDATA;
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes, width, height, mipLevels, usage, format, pool,
                                               filter, mipFilter, colorKey, info, texture);
}

}  // namespace d3d
