#pragma once
// The names of the result codes, for the boxes that report a failed device call.

#include <string>

#include "platform/d3d/d3dtypes.h"

namespace d3d {

// "D3DERR_INVALIDCALL" and so on; "Unknown" for a code without a name.
std::wstring DXGetErrorStringW(HRESULT hr);

}  // namespace d3d
