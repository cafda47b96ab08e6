/*
 * Declares the result codes, enums, flags and plain records that the software Direct3D device, its
 * surfaces and the D3DX font pass between them, plus two helpers that pack colour channels into
 * one 32-bit value. The values are only numbers here; what they do is decided by the device and
 * font code that reads them.
 */
#pragma once
// Result codes, colours, formats and the small records of the Direct3D-style calls, with the
// numbers the programs were written against. Everything here is our own declaration.

#include <cstdint>

#include "platform/gfx/geometry.h"
#include "platform/win/types.h"

namespace d3d {

using win::DWORD;
using win::HWND;
using win::POINT;
using win::RECT;
using win::UINT;

using HRESULT = int32_t;
using D3DCOLOR = uint32_t;  // 0xAARRGGBB

// Success codes are zero, and every failure code below has its top bit set, so after the cast to
// the signed 32-bit HRESULT each failure is negative; SUCCEEDED and FAILED look at nothing but the
// sign.
inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017C);
inline constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// Direct3DCreate9 returns null unless it is given exactly this number.
inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;

enum D3DFORMAT {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_FROM_FILE = -3,  // D3DX: the format the image file has
};

enum D3DPOOL { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

enum D3DSWAPEFFECT { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

enum D3DMULTISAMPLE_TYPE { D3DMULTISAMPLE_NONE = 0 };

enum D3DTEXTUREFILTERTYPE { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

enum D3DRENDERSTATETYPE { D3DRS_LIGHTING = 137, D3DRS_CULLMODE = 22 };
enum D3DCULL { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };

enum D3DSAMPLERSTATETYPE { D3DSAMP_MAGFILTER = 5, D3DSAMP_MINFILTER = 6, D3DSAMP_MIPFILTER = 7 };

enum D3DBACKBUFFER_TYPE { D3DBACKBUFFER_TYPE_MONO = 0 };

inline constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
inline constexpr DWORD D3DLOCK_READONLY = 0x00000010;
inline constexpr DWORD D3DLOCK_DISCARD = 0x00002000;

inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x00000001;

// CreateDevice reads these and writes back what it chose: a zero width or height becomes the
// window's client size (at least 1), and D3DFMT_UNKNOWN becomes D3DFMT_X8R8G8B8.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth = 0;  // 0: the window's client size
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;  // unknown: the display's format
    UINT BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND hDeviceWindow = nullptr;
    bool Windowed = true;
    bool EnableAutoDepthStencil = false;
    DWORD Flags = 0;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = 0;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Width = 0;
    UINT Height = 0;
};

struct D3DLOCKED_RECT {
    int Pitch = 0;
    void* pBits = nullptr;
};

// The edges are long, but Clear narrows each one to int when it builds a RECT for its clip.
struct D3DRECT {
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Alpha goes into the top byte and blue into the lowest; each channel is widened to 32 bits before
// shifting, e.g. D3DCOLOR_ARGB(0x80, 0x12, 0x34, 0x56) is 0x80123456.
inline constexpr D3DCOLOR D3DCOLOR_ARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (D3DCOLOR(a) << 24) | (D3DCOLOR(r) << 16) | (D3DCOLOR(g) << 8) | D3DCOLOR(b);
}
// Always fully opaque: D3DCOLOR_XRGB(1, 2, 3) is 0xFF010203.
inline constexpr D3DCOLOR D3DCOLOR_XRGB(uint8_t r, uint8_t g, uint8_t b) {
    return D3DCOLOR_ARGB(0xFF, r, g, b);
}

}  // namespace d3d
