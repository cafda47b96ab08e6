#pragma once
// The few D3DX maths records the programs use: vectors and the 4 × 4 matrix that a sprite's
// transform is. Points are row vectors: p' = p × M, so the translation sits in the fourth row.

#include <cmath>

namespace d3d {

struct D3DXVECTOR2 {
    float x = 0, y = 0;
};

struct D3DXVECTOR3 {
    float x = 0, y = 0, z = 0;
};

struct D3DXMATRIX {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Scaling about scalingCenter, then rotation (radians) about rotationCenter, then translation;
// any null argument leaves its step out (scalingRotation is not supported and must be 0).
inline D3DXMATRIX* D3DXMatrixTransformation2D(D3DXMATRIX* out, const D3DXVECTOR2* scalingCenter,
                                              float /*scalingRotation*/, const D3DXVECTOR2* scaling,
                                              const D3DXVECTOR2* rotationCenter, float rotation,
                                              const D3DXVECTOR2* translation) {
    const float sx = scaling ? scaling->x : 1.0f, sy = scaling ? scaling->y : 1.0f;
    const float scx = scalingCenter ? scalingCenter->x : 0.0f, scy = scalingCenter ? scalingCenter->y : 0.0f;
    const float rcx = rotationCenter ? rotationCenter->x : 0.0f,
                rcy = rotationCenter ? rotationCenter->y : 0.0f;
    const float c = std::cos(rotation), s = std::sin(rotation);
    // x1 = (x - scx) * sx + scx; then rotate about rc; then translate.
    const float ax = sx, ay = sy;
    const float bx = scx - scx * sx, by = scy - scy * sy;
    D3DXMATRIX r;
    r.m[0][0] = ax * c;
    r.m[0][1] = ax * s;
    r.m[1][0] = -ay * s;
    r.m[1][1] = ay * c;
    const float px = bx - rcx, py = by - rcy;
    r.m[3][0] = px * c - py * s + rcx + (translation ? translation->x : 0.0f);
    r.m[3][1] = px * s + py * c + rcy + (translation ? translation->y : 0.0f);
    *out = r;
    return out;
}

}  // namespace d3d
