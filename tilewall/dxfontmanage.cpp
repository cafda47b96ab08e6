/*
 * Keeps one font per face and size, under ids taken from a counter in order of first request.
 * Controls look fonts up by id when drawing. ReleaseAll empties the map but leaves the counter as
 * it is.
 */
#include "tilewall/dxfontmanage.h"

#include "platform/gui/screen.h"
#include "tilewall/directbase.h"

CDxFontManage& CDxFontManage::Instance() {
    static CDxFontManage instance;
    return instance;
}

int CDxFontManage::GetFont(CDirectBase* owner, const std::wstring& face, int size) {
    for (const auto& [id, font] : fonts_) {
        // A repeated request returns the existing id without creating a font, even if the first
        // one had no device.
        if (font.face == face && font.size == size) return id;
    }
    DxFont entry;
    entry.size = size;
    entry.face = face;
    entry.owner = owner;
    if (owner && owner->Device()) {
        // Points become pixels, and the negative height asks for character height. At 96 dpi, 12
        // points gives -16.
        const int height = -win::MulDiv(size, win::GetDeviceCaps(nullptr, win::LOGPIXELSY), 72);
        d3d::D3DXCreateFontW(owner->Device(), height, 0, d3d::FW_DONTCARE, 1, false, d3d::DEFAULT_CHARSET,
                             d3d::OUT_DEFAULT_PRECIS, d3d::DEFAULT_QUALITY,
                             d3d::DEFAULT_PITCH | d3d::FF_DONTCARE, face,
                             entry.font.ReleaseAndGetAddressOf());
    }
    const int id = nextId_++;
    fonts_.emplace(id, std::move(entry));
    return id;
}

const DxFont* CDxFontManage::Find(int id) const {
    auto it = fonts_.find(id);
    return it == fonts_.end() ? nullptr : &it->second;
}

void CDxFontManage::ReleaseAll() {
    fonts_.clear();
}
