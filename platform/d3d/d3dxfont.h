#pragma once
// The D3DX font: draws text onto the device's render target with the text-call placement rules
// (platform/gfx/textlayout.h), in a 32-bit ARGB colour.

#include <string>
#include <string_view>

#include "platform/d3d/d3dtypes.h"
#include "platform/d3d/device.h"
#include "platform/d3d/sprite.h"
#include "platform/d3d/unknown.h"
#include "platform/gfx/font.h"

namespace d3d {

inline constexpr UINT FW_DONTCARE = 0;
inline constexpr UINT FW_NORMAL = 400;
inline constexpr UINT FW_BOLD = 700;
inline constexpr DWORD DEFAULT_CHARSET = 1;
inline constexpr DWORD OUT_DEFAULT_PRECIS = 0;
inline constexpr DWORD DEFAULT_QUALITY = 0;
inline constexpr DWORD DEFAULT_PITCH = 0;
inline constexpr DWORD FF_DONTCARE = 0;

class ID3DXFont : public Unknown {
public:
    ID3DXFont(IDirect3DDevice9* device, platform::Font font);

    // Draws `count` characters of text (-1: all) into rect with the DT_ format flags; with
    // DT_CALCRECT only measures and adjusts rect. Returns the text's height, 0 on failure. The
    // sprite, when given, must be begun; the text lands on the same target either way.
    int DrawTextW(ID3DXSprite* sprite, std::wstring_view text, int count, RECT* rect, DWORD format,
                  D3DCOLOR color);

    const platform::Font& Font() const { return font_; }

private:
    ~ID3DXFont() override;

    IDirect3DDevice9* device_;  // holds a reference
    platform::Font font_;
};

// height < 0: the character height in pixels; > 0: the cell height (ascent + descent).
HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int height, UINT width, UINT weight, UINT mipLevels,
                        bool italic, DWORD charSet, DWORD outputPrecision, DWORD quality,
                        DWORD pitchAndFamily, const std::wstring& faceName, ID3DXFont** font);

}  // namespace d3d
