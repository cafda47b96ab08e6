#pragma once
// Windows: the handle, its procedure and user data, its place in the window tree, and the few
// properties the programs and the window listings need (class, title, visibility, bounds). What is
// drawn belongs to platform/gui, which attaches a WindowExtension to the windows it shows.
//
// Usage:
//     LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { ... return DefWindowProc(h, m, w, l); }
//     RegisterClass(L"MyWnd", Proc);
//     HWND h = CreateWindowEx(0, L"MyWnd", L"title", WS_POPUP, 0, 0, 100, 100, nullptr, this);
//     // WM_NCCREATE / WM_CREATE carry a CREATESTRUCT* whose lpCreateParams is `this`
//     SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
//
// A window belongs to the thread that created it: its procedure runs only on that thread
// (messages sent from other threads wait until that thread serves them), and the windows a thread
// still owns when it ends are destroyed with it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace win {

// Window styles the layer itself reads (WS_CHILD: not top-level, never listed nor enumerated;
// WS_VISIBLE: shown at creation). Other bits are kept for platform/gui.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// Get/SetWindowLongPtr indexes.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_ID = -12;

// SetWindowPos flags and insert-after handles.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// PostMessage/PeekMessage target meaning "thread messages only" for PeekMessage's filter.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(-3);

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    DWORD style = 0;
    const wchar_t* lpszName = nullptr;
    const wchar_t* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

// The display side of a window (platform/gui attaches one to each window it shows). Every
// callback runs on the thread that made the call (normally the window's owner thread); an
// extension that must act on another thread (Qt's GUI thread) marshals there itself.
class WindowExtension {
public:
    virtual ~WindowExtension() = default;
    // DefWindowProc asks the extension first; returning true with *result set ends the default
    // handling (for hit tests, painting and everything else that needs the display).
    virtual bool DefaultProc(HWND, UINT, WPARAM, LPARAM, LRESULT* /*result*/) { return false; }
    virtual void OnShow(HWND, int /*showCommand*/) {}
    virtual void OnTextChanged(HWND, const std::wstring&) {}
    virtual void OnBoundsChanged(HWND, const RECT&, UINT /*swpFlags*/) {}
    // Called once, on the destroying thread, after WM_DESTROY and before WM_NCDESTROY; the
    // extension is released right after WM_NCDESTROY.
    virtual void OnDestroy(HWND) {}
};

// Registers a class name with its procedure. Registering a name again replaces the procedure for
// windows created later. Returns false for an empty name or a null procedure.
bool RegisterClass(const std::wstring& className, WNDPROC proc);

// Creates a window owned by the calling thread: WM_NCCREATE (0 refuses the window) then
// WM_CREATE (-1 refuses it), both with a CREATESTRUCT*. A null handle on failure or when the class
// is unknown. Top-level windows (no WS_CHILD) are listed for other processes and start the
// process's window service (crossprocess.h). `parent` is the parent for WS_CHILD windows and the
// owner otherwise; GetParent returns it either way.
HWND CreateWindowEx(DWORD exStyle, const std::wstring& className, const std::wstring& title, DWORD style,
                    int x, int y, int width, int height, HWND parent, void* createParams);

// On the owner thread only (false elsewhere, as on the original platform): WM_DESTROY to the
// window, then its child windows are destroyed, then WM_NCDESTROY. Its timers end, messages
// posted to it and not yet taken are dropped, later sends return 0 at once and posts fail.
bool DestroyWindow(HWND hwnd);
// True while the window exists (also for windows of other processes, read from their listings).
bool IsWindow(HWND hwnd);

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls a procedure as the window's (for subclassing).
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
// Returns the previous value.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

HWND GetParent(HWND hwnd);
// Top-level windows of this process and of every other live process of the user.
bool EnumWindows(WNDENUMPROC proc, LPARAM param);
bool EnumWindows(const std::function<bool(HWND)>& visit);
// Returns the owner thread id and stores the process id (the handle's high 32 bits) in *processId.
// 0 when the window does not exist.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

bool IsWindowVisible(HWND hwnd);
// Returns whether the window was visible before. Sends WM_SHOWWINDOW when visibility changes.
bool ShowWindow(HWND hwnd, int showCommand);
// Sends WM_SETTEXT (DefWindowProc stores the text and tells the extension).
bool SetWindowText(HWND hwnd, const std::wstring& text);
std::wstring GetWindowText(HWND hwnd);
std::wstring GetClassName(HWND hwnd);

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
bool GetWindowRect(HWND hwnd, RECT* rect);
// Client rectangle: (0, 0, width, height) of the window's bounds.
bool GetClientRect(HWND hwnd, RECT* rect);

// --- For platform/gui -----------------------------------------------------------------------------
// Attaches the display side of a window (replacing any earlier one).
void SetWindowExtension(HWND hwnd, std::shared_ptr<WindowExtension> extension);
std::shared_ptr<WindowExtension> GetWindowExtension(HWND hwnd);
// Called on the creating thread for every new window after its record exists and before
// WM_NCCREATE; lets platform/gui attach its extension to the windows it is to show.
void SetWindowCreatedHook(std::function<void(HWND, const CREATESTRUCT&)> hook);
// Records bounds or visibility the display changed by itself (the user moved or closed a window),
// without calling the extension back; listings follow.
void NoteWindowBounds(HWND hwnd, const RECT& bounds);
void NoteWindowVisible(HWND hwnd, bool visible);
// Marks the window as needing WM_PAINT: its owner thread's message loop hands out one WM_PAINT
// after its posted messages, until ValidateWindow clears the mark (BeginPaint's job).
void InvalidateWindow(HWND hwnd);
void ValidateWindow(HWND hwnd);

}  // namespace win
