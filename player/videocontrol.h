#pragma once
// CVideoControlUI: the device's picture inside the main window. The window copies each decoded
// frame in (SetFrame) and invalidates the control; its paint draws the newest frame over the
// control's area.

#include <cstdint>
#include <vector>

#include "platform/dui/control.h"

class CVideoControlUI : public dui::CControlUI {
public:
    static constexpr wchar_t kClassName[] = L"CVideoControlUI";

    std::wstring GetClass() const override { return L"VideoControlUI"; }
    void* GetInterface(std::wstring_view name) override;

    // BGRA rows, width * 4 bytes each. The buffer is kept while the size stays the same.
    void SetFrame(const uint8_t* pixels, size_t size, int width, int height);
    bool HasFrame() const { return width_ > 0 && height_ > 0; }
    int FrameWidth() const { return width_; }
    int FrameHeight() const { return height_; }
    // How often the buffer was allocated anew (a new picture size).
    int Allocations() const { return allocations_; }

    void DoPaint(dui::CCanvas& canvas, const dui::RECT& rcPaint) override;

private:
    std::vector<uint8_t> frame_;
    int width_ = 0;
    int height_ = 0;
    int allocations_ = 0;
};
