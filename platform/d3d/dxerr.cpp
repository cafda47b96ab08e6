/*
 * Maps result codes to their constant names for error reports; any unlisted code, DI_NOEFFECT
 * included, reads "Unknown".
 */
#include "platform/d3d/dxerr.h"

#include "platform/d3d/dinput.h"

namespace d3d {

std::wstring DXGetErrorStringW(HRESULT hr) {
    switch (hr) {
        // D3D_OK is reported under the generic name S_OK.
        case D3D_OK:
            return L"S_OK";
        case E_FAIL:
            return L"E_FAIL";
        case E_OUTOFMEMORY:
            return L"E_OUTOFMEMORY";
        // DIERR_INVALIDPARAM equals E_INVALIDARG, so DirectInput parameter errors appear under
        // this name.
        case E_INVALIDARG:
            return L"E_INVALIDARG";
        case D3DERR_INVALIDCALL:
            return L"D3DERR_INVALIDCALL";
        case D3DERR_NOTAVAILABLE:
            return L"D3DERR_NOTAVAILABLE";
        case D3DERR_OUTOFVIDEOMEMORY:
            return L"D3DERR_OUTOFVIDEOMEMORY";
        case D3DXERR_INVALIDDATA:
            return L"D3DXERR_INVALIDDATA";
        case DIERR_NOTACQUIRED:
            return L"DIERR_NOTACQUIRED";
        case DIERR_INPUTLOST:
            return L"DIERR_INPUTLOST";
    }
    return L"Unknown";
}

}  // namespace d3d
