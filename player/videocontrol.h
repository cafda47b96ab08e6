#pragma once
// CVideoControlUI: the device's picture inside the main window. The window copies each decoded
// frame in (SetFrame) and invalidates the control; its paint draws the newest frame over the
// control's area.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dui/control.h"

class CPlayerClient;
class CPlayerUI;

class CVideoControlUI : public dui::CControlUI {
public:
    static constexpr wchar_t kClassName[] = L"CVideoControlUI";

    std::wstring GetClass() const override { return L"VideoControlUI"; }
    void* GetInterface(std::wstring_view name) override;

    // The main window; nothing happens before it is set.
    void SetOwner(CPlayerUI* owner);
    // The stream client that touches and keys go to, or null; cleared before the client goes.
    void SetClient(CPlayerClient* client);
    // How the surface shows a short message over the window (the main window's toast).
    void SetTipSink(std::function<void(const std::wstring& text, int seconds)> sink);

    // Save the picture (or, in debug mode, each capture rectangle) under "capture/".
    void RequestScreenshot();
    // Write the exit thumbnail under `name` into Skydesk's "Cache/", then close the window.
    void RequestThumbnail(const std::string& name);
    // Drops the debug rectangles (full screen, orientation or debug mode changed).
    void ClearDebugRects();
    // Recomputes the full-screen rectangle for the screen and the frame.
    void ComputeFullScreenRect();
    // One touch of the script, in picture coordinates.
    void ScriptTouch(int action, int px, int py);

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
