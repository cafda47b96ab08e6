#pragma once
// Mouse capture, the foreground window, focus, coordinate conversion and leave tracking.
// Callable from any thread; the answers come from state the GUI thread keeps up to date, so a
// poll thread asking for the foreground window never waits for the GUI thread.

#include "platform/win/types.h"

namespace win {

// The window gets every mouse message, also outside its rectangle, until ReleaseCapture.
// Returns the window that had the capture before.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();  // WM_CAPTURECHANGED goes to the window that loses it
HWND GetCapture();

HWND GetForegroundWindow();
bool SetForegroundWindow(HWND hwnd);
HWND GetActiveWindow();
// Keyboard focus goes to the window's Qt window; returns the window that had it.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

bool ScreenToClient(HWND hwnd, POINT* point);
bool ClientToScreen(HWND hwnd, POINT* point);

inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_CANCEL = 0x80000000;
struct TRACKMOUSEEVENT {
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
};
// Asks for one WM_MOUSELEAVE when the pointer leaves the window.
bool TrackMouseEvent(TRACKMOUSEEVENT* track);

namespace detail {
void NoteActive(HWND hwnd, bool active);
bool TakeLeaveTracking(HWND hwnd);
void ForgetWindow(HWND hwnd);
}  // namespace detail

}  // namespace win
