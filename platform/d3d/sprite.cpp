#include "platform/d3d/sprite.h"

#include <QPainter>
#include <QTransform>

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

HRESULT ID3DXSprite::Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DXVECTOR3* center,
                          const D3DXVECTOR3* position, D3DCOLOR color) {
    if (!begun_ || !texture) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* target = device_->Target();
    if (!target || target->Locked()) return D3DERR_INVALIDCALL;
    const platform::Bitmap& image = texture->Pixels();
    const QRectF source =
        sourceRect ? QRectF(sourceRect->left, sourceRect->top, sourceRect->right - sourceRect->left,
                            sourceRect->bottom - sourceRect->top)
                   : QRectF(0, 0, image.Width(), image.Height());
    const float x = (position ? position->x : 0.0f) - (center ? center->x : 0.0f);
    const float y = (position ? position->y : 0.0f) - (center ? center->y : 0.0f);
    const auto& m = transform_.m;
    QPainter painter(&target->Pixels().Image());
    painter.setTransform(QTransform(m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF dest(x, y, source.width(), source.height());
    if (flags_ & D3DXSPRITE_ALPHABLEND) {
        painter.setOpacity((color >> 24) / 255.0);
        painter.drawImage(dest, image.Image(), source);
    } else {
        // Without blending the texture's colours replace what is there and its alpha is not
        // looked at: the same bytes read as an opaque picture.
        const QImage& straight = image.Image();
        const QImage opaque(straight.constBits(), straight.width(), straight.height(),
                            straight.bytesPerLine(), QImage::Format_RGB32);
        painter.drawImage(dest, opaque, source);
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
