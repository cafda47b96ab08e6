// The toolkit's display glue where the program is built without a display layer: windows exist
// and take messages, but nothing is shown, so painting only marks the window painted and edit
// controls keep their text without an editor.

#include "platform/dui/edit.h"
#include "platform/dui/uiplatform.h"

namespace dui {

void WindowSetFocus(HWND) {}
void WindowSetCapture(HWND) {}
void WindowReleaseCapture(HWND) {}
void WindowSetCursor(HWND, Cursor) {}
uint16_t KeyStateNow() {
    return 0;
}
void WindowPaint(HWND hwnd, const std::function<void(CCanvas&, const RECT&)>&) {
    win::ValidateWindow(hwnd);
}
void WindowShowLayered(HWND hwnd, const UiBitmap&) {
    win::ValidateWindow(hwnd);
}
std::unique_ptr<INativeEdit> CreateNativeEdit(CEditUI*) {
    return nullptr;
}

}  // namespace dui
