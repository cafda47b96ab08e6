#pragma once
// A toolkit window drawn with the Direct3D device: every frame the whole client area is drawn
// into an off-screen target (clear colour, background image stretched over everything, the
// controls, an overlay) and then presented into the window. Without a device (it could not be
// made) nothing is ever drawn.

#include "platform/d3d/device.h"
#include "platform/d3d/sprite.h"
#include "platform/d3d/unknown.h"
#include "tilewall/dxtexture.h"
#include "tilewall/wndbase.h"

class CDirectBase : public CWndBase {
public:
    CDirectBase();
    ~CDirectBase() override;

    void Render() override;
    void OnCreate() override;
    void OnDestroy() override;

    virtual void CreateDevice();
    virtual void ReleaseDevice();
    virtual void PrepareRenderTarget();
    virtual void PresentToBackBuffer();
    virtual void PresentLayered();
    virtual void DrawControls() {}
    virtual void DrawOverlay() {}

    bool Ready() const { return ready_; }
    d3d::IDirect3DDevice9* Device() const { return device_.Get(); }
    d3d::ID3DXSprite* Sprite() const { return sprite_.Get(); }
    d3d::IDirect3DSurface9* RenderTarget() const { return renderTarget_.Get(); }
    void SetClearColor(d3d::D3DCOLOR color) { clearColor_ = color; }
    DxTexture& BackgroundImage() { return background_; }

protected:
    // Registers the default font ("宋体", 12 points): as the first font it gets id 0.
    void RegisterDefaultFont();

    bool ready_ = false;
    win::RECT clientRect_;
    d3d::D3DCOLOR clearColor_ = 0;
    DxTexture background_;
    d3d::ComPtr<d3d::IDirect3DDevice9> device_;
    d3d::ComPtr<d3d::ID3DXSprite> sprite_;
    d3d::ComPtr<d3d::IDirect3DSurface9> renderTarget_;
};
