#include "platform/d3d/sprite.h"

#include <QPainter>
#include <QTransform>
#include <cmath>
#include <utility>

#include "platform/gfx/geometry.h"

namespace d3d {

ID3DXSprite::ID3DXSprite(IDirect3DDevice9* device) : device_(device) {
    device_->AddRef();
}

ID3DXSprite::~ID3DXSprite() {
    device_->Release();
}

HRESULT ID3DXSprite::Begin(DWORD flags) {
    if (begun_) return D3DERR_INVALIDCALL;
    begun_ = true;
    flags_ = flags;
    return D3D_OK;
}

HRESULT ID3DXSprite::SetTransform(const D3DXMATRIX* transform) {
    if (!transform) return D3DERR_INVALIDCALL;
    transform_ = *transform;
    return D3D_OK;
}

HRESULT ID3DXSprite::GetTransform(D3DXMATRIX* transform) const {
    if (!transform) return D3DERR_INVALIDCALL;
    *transform = transform_;
    return D3D_OK;
}

namespace {

// The integer rectangle that a picture of width x height at (x, y) covers through `m`, when `m`
// only scales it up or down and moves it and the rectangle's edges fall on pixel edges (a picture
// drawn into a control's rectangle). False for any other transform.
bool PixelAligned(const D3DXMATRIX& m, float x, float y, int width, int height, RECT* dest) {
    const auto& a = m.m;
    if (a[0][1] != 0.0f || a[1][0] != 0.0f || a[0][0] <= 0.0f || a[1][1] <= 0.0f) return false;
    const double edges[4] = {double(a[0][0]) * x + a[3][0], double(a[1][1]) * y + a[3][1],
                             double(a[0][0]) * (double(x) + width) + a[3][0],
                             double(a[1][1]) * (double(y) + height) + a[3][1]};
    long rounded[4];
    for (int i = 0; i < 4; ++i) {
        rounded[i] = std::lround(edges[i]);
        // A float scale such as 150 / 576 misses the edge by far less than this.
        if (std::abs(edges[i] - double(rounded[i])) > 1e-3 || std::abs(rounded[i]) > (1L << 24)) return false;
    }
    *dest = RECT{int(rounded[0]), int(rounded[1]), int(rounded[2]), int(rounded[3])};
    return !IsRectEmpty(*dest);
}

}  // namespace

HRESULT ID3DXSprite::Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DXVECTOR3* center,
                          const D3DXVECTOR3* position, D3DCOLOR color) {
    if (!begun_ || !texture) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* target = device_->Target();
    if (!target || target->Locked()) return D3DERR_INVALIDCALL;
    // Read only: the texture's picture does not change by being drawn.
    const IDirect3DTexture9& from = std::as_const(*texture);
    const platform::Bitmap& image = from.Pixels();
    const bool whole =
        !sourceRect || (sourceRect->left == 0 && sourceRect->top == 0 && sourceRect->right == image.Width() &&
                        sourceRect->bottom == image.Height());
    const QRectF source =
        sourceRect ? QRectF(sourceRect->left, sourceRect->top, sourceRect->right - sourceRect->left,
                            sourceRect->bottom - sourceRect->top)
                   : QRectF(0, 0, image.Width(), image.Height());
    const float x = (position ? position->x : 0.0f) - (center ? center->x : 0.0f);
    const float y = (position ? position->y : 0.0f) - (center ? center->y : 0.0f);
    const bool blend = (flags_ & D3DXSPRITE_ALPHABLEND) != 0;
    const int alpha = int(color >> 24);
    platform::Bitmap& pixels = target->Pixels();

    // A whole picture stretched into a rectangle of the target, as every control and video tile
    // draws, is drawn by the video path's scaler when what it covers is simply replaced: without
    // blending, or an opaque picture at full strength. A translucent one is scaled once for its
    // rectangle and then only blended. Both filter as the general path below does.
    RECT dest;
    if (whole && !image.IsNull() && PixelAligned(transform_, x, y, image.Width(), image.Height(), &dest)) {
        if (!blend || (alpha == 255 && from.Opaque())) {
            const RECT all{0, 0, pixels.Width(), pixels.Height()};
            if (stretcher_.Draw(image, platform::QuarterTurn::None, pixels, dest, all)) return D3D_OK;
        } else {
            const QImage& scaled = from.Scaled(dest.right - dest.left, dest.bottom - dest.top);
            QPainter painter(&pixels.Image());
            painter.setOpacity(alpha / 255.0);
            painter.drawImage(QPoint(dest.left, dest.top), scaled);
            return D3D_OK;
        }
    }

    const auto& m = transform_.m;
    QPainter painter(&pixels.Image());
    painter.setTransform(QTransform(m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF destF(x, y, source.width(), source.height());
    if (blend) {
        painter.setOpacity(alpha / 255.0);
        painter.drawImage(destF, image.Image(), source);
    } else {
        // Without blending the texture's colours replace what is there and its alpha is not
        // looked at: the same bytes read as an opaque picture.
        const QImage& straight = image.Image();
        const QImage opaque(straight.constBits(), straight.width(), straight.height(),
                            straight.bytesPerLine(), QImage::Format_RGB32);
        painter.drawImage(destF, opaque, source);
    }
    return D3D_OK;
}

HRESULT ID3DXSprite::End() {
    if (!begun_) return D3DERR_INVALIDCALL;
    begun_ = false;
    return D3D_OK;
}

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite) {
    if (!device || !sprite) return D3DERR_INVALIDCALL;
    *sprite = new ID3DXSprite(device);
    return D3D_OK;
}

}  // namespace d3d
