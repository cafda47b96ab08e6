#pragma once
// The process-wide font cache of the toolkit: one D3DX font per face and point size, handed out
// by id. Id 0 is the window's default font ("宋体", 12 points), registered when the window is made.
// The fonts are released with the window that owns the device; the ids keep counting.

#include <map>
#include <string>

#include "platform/d3d/d3dxfont.h"
#include "platform/d3d/unknown.h"

class CDirectBase;

struct DxFont {
    int size = 0;  // points
    std::wstring face;
    d3d::ComPtr<d3d::ID3DXFont> font;  // null when made without a device
    CDirectBase* owner = nullptr;
};

class CDxFontManage {
public:
    static CDxFontManage& Instance();
    virtual ~CDxFontManage() = default;

    // The id of the font with this face and size, made on the owner's device at first use (the
    // owner is not compared: a face and size are one font).
    int GetFont(CDirectBase* owner, const std::wstring& face, int size);
    // Null for an id never issued or released.
    const DxFont* Find(int id) const;
    // Releases every font and empties the cache.
    void ReleaseAll();

private:
    CDxFontManage() = default;

    int nextId_ = 0;
    std::map<int, DxFont> fonts_;
};
