/*
 * Holds one texture with the size it is drawn from: Load makes it from a program resource, Assign
 * takes one made elsewhere, and Draw stretches it into a rectangle through the owner's sprite; the
 * size is cleared whenever the texture goes.
 */
#include "tilewall/dxtexture.h"

#include "platform/d3d/sprite.h"
#include "tilewall/directbase.h"

void DxTexture::Load(d3d::HMODULE module, int resource) {
    // Without an owner there is no device, and the current texture is kept.
    if (!owner_) return;
    Release();
    d3d::D3DXIMAGE_INFO info;
    // D3DX_FROM_FILE as width and height keeps the image's own size, not rounded up, with one mip
    // level.
    const d3d::HRESULT hr = d3d::D3DXCreateTextureFromResourceExW(
        owner_->Device(), module, resource, d3d::D3DX_FROM_FILE, d3d::D3DX_FROM_FILE, 1, 0,
        d3d::D3DFMT_FROM_FILE, d3d::D3DPOOL_MANAGED, d3d::D3DX_DEFAULT, d3d::D3DX_DEFAULT, 0, &info,
        texture_.ReleaseAndGetAddressOf());
    // Only a loaded image has a size; a failed one must not pass on what the call left behind.
    if (d3d::SUCCEEDED(hr) && texture_) {
        width_ = int(info.Width);
        height_ = int(info.Height);
    }
}

void DxTexture::Assign(d3d::ComPtr<d3d::IDirect3DTexture9> texture, int width, int height) {
    texture_ = std::move(texture);
    width_ = texture_ ? width : 0;
    height_ = texture_ ? height : 0;
}

void DxTexture::Draw(const win::RECT& rect) const {
    if (!owner_ || !texture_ || width_ <= 0 || height_ <= 0) return;
    d3d::ID3DXSprite* sprite = owner_->Sprite();
    if (!sprite || d3d::FAILED(sprite->Begin(d3d::D3DXSPRITE_ALPHABLEND))) return;
    owner_->Device()->SetSamplerState(0, d3d::D3DSAMP_MIPFILTER, d3d::D3DTEXF_NONE);
    // A 100x50 image drawn into a 200x100 rectangle at (10, 20) is scaled by 2 on both axes, then
    // moved to (10, 20).
    const d3d::D3DXVECTOR2 scaling{float(rect.right - rect.left) / float(width_),
                                   float(rect.bottom - rect.top) / float(height_)};
    const d3d::D3DXVECTOR2 translation{float(rect.left), float(rect.top)};
    d3d::D3DXMATRIX matrix;
    d3d::D3DXMatrixTransformation2D(&matrix, nullptr, 0.0f, &scaling, nullptr, 0.0f, &translation);
    sprite->SetTransform(&matrix);
    sprite->Draw(texture_.Get(), nullptr, nullptr, nullptr, 0xFFFFFFFF);
    sprite->End();
}

void DxTexture::Release() {
    texture_.Reset();
    width_ = 0;
    height_ = 0;
}
