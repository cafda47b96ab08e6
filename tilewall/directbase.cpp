/*
 * Creates the Direct3D device and sprite with the window and renders each frame into an off-screen
 * target sized to the client area. Each frame is then presented in one of two ways: stretched into
 * the back buffer, or, for a layered window, handed as the target's pixels to UpdateLayeredWindow.
 * ready_ is set only once both device and sprite exist, and Render does nothing before that. A
 * failed creation shows a warning box and leaves the window undrawn.
 */
#include "tilewall/directbase.h"

#include "platform/d3d/dxerr.h"
#include "platform/gfx/geometry.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/paint.h"
#include "platform/win/window.h"
#include "tilewall/dxfontmanage.h"

namespace {

void ShowDeviceError(d3d::HRESULT hr, const wchar_t* caption) {
    win::MessageBox(nullptr, d3d::DXGetErrorStringW(hr), caption, win::MB_ICONWARNING);
}

}  // namespace

CDirectBase::CDirectBase() : background_(this) {}

CDirectBase::~CDirectBase() {
    background_.Release();
    CDirectBase::ReleaseDevice();
}

void CDirectBase::OnCreate() {
    win::GetClientRect(hwnd_, &clientRect_);
    CreateDevice();
    // The font is registered after the device, so the font manager can create it on that device.
    RegisterDefaultFont();
}

void CDirectBase::OnDestroy() {
    // The fonts were created on this device, so they are released before it.
    CDxFontManage::Instance().ReleaseAll();
    ReleaseDevice();
}

void CDirectBase::RegisterDefaultFont() {
    CDxFontManage::Instance().GetFont(this, L"宋体", 12);
}

void CDirectBase::CreateDevice() {
    // A second call with a device already made does nothing.
    if (ready_) return;
    d3d::ComPtr<d3d::IDirect3D9> direct3d;
    *direct3d.ReleaseAndGetAddressOf() = d3d::Direct3DCreate9(d3d::D3D_SDK_VERSION);
    if (!direct3d) {
        ShowDeviceError(d3d::E_FAIL, L"Error:Direct3DCreate9");
        return;
    }
    d3d::D3DPRESENT_PARAMETERS parameters;
    parameters.Windowed = true;
    parameters.SwapEffect = d3d::D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferFormat = d3d::D3DFMT_UNKNOWN;
    d3d::HRESULT hr = direct3d->CreateDevice(d3d::D3DADAPTER_DEFAULT, d3d::D3DDEVTYPE_HAL, hwnd_,
                                             d3d::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                             device_.ReleaseAndGetAddressOf());
    if (d3d::FAILED(hr)) {
        ShowDeviceError(hr, L"Error:CreateDevice");
        return;
    }
    device_->SetRenderState(d3d::D3DRS_CULLMODE, d3d::D3DCULL_NONE);
    device_->SetRenderState(d3d::D3DRS_LIGHTING, 0);
    direct3d.Reset();
    hr = d3d::D3DXCreateSprite(device_.Get(), sprite_.ReleaseAndGetAddressOf());
    if (d3d::FAILED(hr)) {
        ShowDeviceError(hr, L"Error:D3DXCreateSprite");
        return;
    }
    ready_ = true;
}

void CDirectBase::ReleaseDevice() {
    renderTarget_.Reset();
    sprite_.Reset();
    device_.Reset();
    ready_ = false;
}

void CDirectBase::PrepareRenderTarget() {
    const int width = clientRect_.right - clientRect_.left, height = clientRect_.bottom - clientRect_.top;
    if (renderTarget_) {
        d3d::D3DSURFACE_DESC desc;
        renderTarget_->GetDesc(&desc);
        // A resize makes the target stale. For example, a 1000x720 target with the client now
        // 800x600 is dropped and a new one is made.
        if (int(desc.Width) != width || int(desc.Height) != height) renderTarget_.Reset();
    }
    if (!renderTarget_) {
        device_->CreateRenderTarget(win::UINT(width), win::UINT(height), d3d::D3DFMT_X8R8G8B8,
                                    d3d::D3DMULTISAMPLE_NONE, 0, true, renderTarget_.ReleaseAndGetAddressOf(),
                                    nullptr);
    }
    // When creation failed, renderTarget_ stays null and Render skips the frame.
    if (renderTarget_) device_->SetRenderTarget(0, renderTarget_.Get());
}

void CDirectBase::Render() {
    win::GetClientRect(hwnd_, &clientRect_);
    // An empty client area or a missing device skips the whole frame.
    if (win::IsRectEmpty(clientRect_) || !ready_) return;
    PrepareRenderTarget();
    if (!renderTarget_ || d3d::FAILED(device_->BeginScene())) return;
    device_->Clear(0, nullptr, d3d::D3DCLEAR_TARGET, clearColor_, 1.0f, 0);
    background_.Draw(clientRect_);
    DrawControls();
    DrawOverlay();
    // The layered path ends the scene and presents before reading the target's pixels. The plain
    // path copies the target into the back buffer inside the scene, then presents.
    if (layered_) {
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        PresentLayered();
    } else {
        PresentToBackBuffer();
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

void CDirectBase::PresentToBackBuffer() {
    d3d::ComPtr<d3d::IDirect3DSurface9> backBuffer;
    if (d3d::FAILED(
            device_->GetBackBuffer(0, 0, d3d::D3DBACKBUFFER_TYPE_MONO, backBuffer.ReleaseAndGetAddressOf())))
        return;
    // Null rectangles cover both whole surfaces, and any size difference is scaled with linear
    // filtering.
    device_->StretchRect(renderTarget_.Get(), nullptr, backBuffer.Get(), nullptr, d3d::D3DTEXF_LINEAR);
}

void CDirectBase::PresentLayered() {
    const platform::Bitmap& picture = renderTarget_->Pixels();
    const win::SIZE size{clientRect_.right - clientRect_.left, clientRect_.bottom - clientRect_.top};
    const win::POINT source{0, 0};
    win::BLENDFUNCTION blend;
    blend.SourceConstantAlpha = 255;
    // With constant alpha 255, each pixel's own alpha decides how opaque the window is there.
    blend.AlphaFormat = win::AC_SRC_ALPHA;
    win::UpdateLayeredWindow(hwnd_, nullptr, &size, &picture, &source, 0, &blend, win::ULW_ALPHA);
}
