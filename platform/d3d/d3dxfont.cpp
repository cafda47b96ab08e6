/*
 * Implements the D3DX font on top of the canvas. Creation turns a D3DX height into a pixel size,
 * and each DrawTextW either measures with the text layout or wraps the device's current render
 * target in a canvas and draws there.
 */
#include "platform/d3d/d3dxfont.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/canvas.h"
#include "platform/gfx/textlayout.h"

namespace d3d {

ID3DXFont::ID3DXFont(IDirect3DDevice9* device, platform::Font font)
    : device_(device), font_(std::move(font)) {
    // The font keeps the device alive for as long as it lives; the destructor gives this reference
    // back.
    device_->AddRef();
}

ID3DXFont::~ID3DXFont() {
    device_->Release();
}

int ID3DXFont::DrawTextW(ID3DXSprite*, std::wstring_view text, int count, RECT* rect, DWORD format,
                         D3DCOLOR color) {
    if (!rect) return 0;
    // A negative count, or one past the end, keeps the whole view.
    if (count >= 0 && size_t(count) < text.size()) text = text.substr(0, size_t(count));
    if (format & platform::DT_CALCRECT) return platform::MeasureText(text, font_, *rect, format);
    IDirect3DSurface9* target = device_->Target();
    // A missing or locked target draws nothing and returns 0, the failure value.
    if (!target || target->Locked()) return 0;
    platform::Canvas canvas(target->Pixels());
    return canvas.DrawText(text, font_, *rect, format, color);
}

HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int height, UINT, UINT weight, UINT, bool italic, DWORD,
                        DWORD, DWORD, DWORD, const std::wstring& faceName, ID3DXFont** font) {
    if (!device || !font) return D3DERR_INVALIDCALL;
    *font = nullptr;
    int pixels = height < 0 ? -height : height;
    if (height > 0) {
        // A cell height: the character height is what remains of it once the face's line gap
        // between ascent + descent and its em is taken off.
        platform::Font probe(faceName, 100);
        // E.g. height 20 with a probe line height of 125 gives round(2000 / 125) = 16 pixels; the
        // max(1, …) guards against a zero line height and a zero result.
        pixels = std::max(1, int(std::lround(height * 100.0 / std::max(1, probe.LineHeight()))));
    }
    if (pixels == 0) pixels = 16;
    *font = new ID3DXFont(device, platform::Font(faceName, pixels, weight >= FW_BOLD, italic));
    return D3D_OK;
}

}  // namespace d3d
