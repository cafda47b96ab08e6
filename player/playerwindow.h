#pragma once
// IPlayerWindow: what the parts inside Player's window (the video surface, the key-mapping
// overlays and their registry, the quality popup) need from the window that holds them. The
// window implements it; the parts know only this, so they never reach back into the window's own
// class and the window is free to own them.

#include <string>

#include "platform/dui/uitypes.h"
#include "platform/gfx/bitmap.h"
#include "platform/win/types.h"

namespace dui {
class CPaintManagerUI;
}
class COverlayRegistry;

class IPlayerWindow {
public:
    // The window's handle: capture, focus tests, client-to-screen, closing.
    virtual win::HWND Handle() const = 0;
    // The window's controls (the key-edit tool bar, the edit button) and its client size.
    virtual dui::CPaintManagerUI& Controls() = 0;
    // The key-mapping overlays of the window.
    virtual COverlayRegistry& Overlays() = 0;
    // Keeps the overlay layer over the picture and the overlays at their places, after the
    // picture's rectangle moved.
    virtual void RepositionOverlays() = 0;
    // Sends a key press and its release to the device, when a client exists.
    virtual void SendKey(int key) = 0;
    // Shows a quality level (0 to 3) on the "bitrate" button. send: the user chose it, tell the
    // device; otherwise the server reported it, move the popup's highlight.
    virtual void ApplyQuality(int level, bool send) = 0;
    // The picture that follows the pointer while an overlay is dragged: the skin image drawn at
    // the size (null for an empty size).
    virtual platform::Bitmap RenderDragImage(dui::SIZE size, const std::wstring& image) = 0;
    // The drag from the tool bar with the picture under the pointer, until the left button goes
    // up: true with the release point (client coordinates); false when the window went or the
    // loop was told to quit.
    virtual bool StartOverlayDrag(const platform::Bitmap& picture, dui::POINT* releasedAt) = 0;

protected:
    // The window outlives the parts it holds; nobody deletes it through this interface.
    ~IPlayerWindow() = default;
};
