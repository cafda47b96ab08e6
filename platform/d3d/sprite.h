#pragma once
// The D3DX sprite: draws a texture (or part of it) onto the device's render target through a 2-D
// transform, with linear filtering, alpha-blended when begun with D3DXSPRITE_ALPHABLEND and
// copied otherwise. The colour modulates the texture: white leaves it as it is, and its alpha
// fades it. Drawing a whole picture into a pixel rectangle (a control's image, a video tile) is
// the common case and costs only the scaling, done on the calling thread.

#include "platform/d3d/d3dtypes.h"
#include "platform/d3d/d3dxmath.h"
#include "platform/d3d/device.h"
#include "platform/d3d/texture.h"
#include "platform/d3d/unknown.h"
#include "platform/gfx/stretcher.h"

namespace d3d {

inline constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x00000010;

class ID3DXSprite : public Unknown {
public:
    explicit ID3DXSprite(IDirect3DDevice9* device);

    HRESULT Begin(DWORD flags);
    HRESULT SetTransform(const D3DXMATRIX* transform);
    HRESULT GetTransform(D3DXMATRIX* transform) const;
    // The sourceRect part of the texture (whole when null), its `center` put at `position`
    // (both default to 0), then transformed.
    HRESULT Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DXVECTOR3* center,
                 const D3DXVECTOR3* position, D3DCOLOR color);
    HRESULT End();

private:
    ~ID3DXSprite() override;

    IDirect3DDevice9* device_;  // holds a reference
    D3DXMATRIX transform_;
    DWORD flags_ = 0;
    bool begun_ = false;
    platform::Stretcher stretcher_;  // keeps its sampling tables for the last size drawn
};

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);

}  // namespace d3d
