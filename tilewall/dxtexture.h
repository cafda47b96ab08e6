#pragma once
// A texture of the toolkit: one of the program's images (or a picture filled in by its owner),
// drawn stretched into a rectangle with its owner window's sprite. A texture without owner loads
// and draws nothing; one that failed to load has size 0.

#include "platform/d3d/texture.h"
#include "platform/d3d/unknown.h"
#include "platform/win/types.h"

class CDirectBase;

class DxTexture {
public:
    DxTexture() = default;
    explicit DxTexture(CDirectBase* owner) : owner_(owner) {}
    DxTexture(const DxTexture&) = delete;
    DxTexture& operator=(const DxTexture&) = delete;

    void SetOwner(CDirectBase* owner) { owner_ = owner; }
    CDirectBase* Owner() const { return owner_; }

    // Loads resource image `resource` of `module` in its own size.
    void Load(d3d::HMODULE module, int resource);
    // Takes a texture made elsewhere (a video frame's), with its size.
    void Assign(d3d::ComPtr<d3d::IDirect3DTexture9> texture, int width, int height);
    void Draw(const win::RECT& rect) const;
    void Release();

    d3d::IDirect3DTexture9* Texture() const { return texture_.Get(); }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    d3d::ComPtr<d3d::IDirect3DTexture9> texture_;
    int width_ = 0;
    int height_ = 0;
    CDirectBase* owner_ = nullptr;
};
